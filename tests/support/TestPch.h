// Headers nearly every test program parses: compiled once and shared by all of them, because
// parsing these (and GoogleTest's macros' templates) is most of a test file's compile time.
// A test still includes what it uses; this only makes the second parse free.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QString>
#include <QTimer>
#include <QWidget>
