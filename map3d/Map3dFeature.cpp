// The 3D page and the map commands join the frame.

#include "map3d/ThreeDView.h"
#include "shell/CommandIds.h"
#include "shell/CommandTable.h"
#include "shell/Feature.h"

void InstallFeature_map3d(IFrameHost& host)
{
    // The lambdas below keep a reference to host, so they are valid only while the host object
    // lives.
    auto* view = new C3dView(host.Doc(), host.Prompt());
    view->SetPathSource([&host] { return host.Path(); });
    CTabWnd::PageHooks hooks;
    // The page is there only while the record holds GPS points.
    hooks.isHidden = [view] { return !view->HasGpsPoints(); };
    // Updates the view's commands first, so the action it returns has its current enabled and
    // checked state.
    hooks.command = [view](int id) -> QAction* {
        view->UpdateCommands();
        return view->Action(id);
    };
    hooks.print = [view](QPrinter* printer) { view->Print(printer); };
    host.AddPage(IFrameHost::kPage3d, QStringLiteral("3D"), view, hooks);
    // Always true once this feature is installed.
    host.AddFact(kFact3dPage, [] { return true; });
    host.AddFact(kFactMapLoaded, [view] { return view->HasMap(); });
    host.AddFact(kFactMapShown, [view] { return view->IsMapShown(); });
    host.AddFact(kFactGridShown, [view] { return view->IsGridOnTop(); });
    // Each handler calls Refresh after changing the view, so the facts and command states above
    // are read again.
    host.Handle(ID_SELECT_GPS_MAP, [view, &host] {
        view->SelectMap();
        host.Refresh();
    });
    host.Handle(ID_GPS_MAP, [view, &host] {
        view->ShowMap(!view->IsMapShown());
        host.Refresh();
    });
    host.Handle(ID_GPS_GRID, [view, &host] {
        view->SetGridOnTop(!view->IsGridOnTop());
        host.Refresh();
    });
}
