/*
 * Gives frame tests one call that makes sure the shared test application exists.
 */
#pragma once

#include "support/QtApp.h"

inline void EnsureApplication()
{
    TestApplication();
}
