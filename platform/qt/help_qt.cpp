// The help window: a panel view with the library's contents and index.
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <algorithm>
#include <map>
#include "platform/help_internal.h"
#include "platform/qt/qtview_internal.h"
#include "platform/view.h"

namespace qtview {

namespace {

// Shows help panels in one Qt window for each help handle. OnShow, handed out through HelpService,
// takes every request: hiding drops the handle's entry, while showing gets or builds the window
// through Open, picks a tab and lets ShowPanel render the panel as HTML. Entries in both lists
// carry a panel id under Qt::UserRole, and a click leads back to ShowPanel. The plain widget
// pointers belong to the window's child tree, so they hold only while the QPointer is not null.
struct HelpWindow {
    QPointer<QWidget> window;
    QTabWidget* tabs = nullptr;
    QListWidget* contents = nullptr;
    QListWidget* index = nullptr;
    QTextBrowser* text = nullptr;
    std::vector<help::Panel> panels;
};
// A std::map never moves its entries, so the pointer that Open's click handlers keep stays good
// when other help windows are added.
std::map<HWND, HelpWindow> windows;

// A paragraph keeps its lines. One whose every line pairs a key with its
// meaning (two spaces between them) is a table.
QString ParagraphHtml(const std::string& para) {
    QStringList lines = QString::fromLocal8Bit(para.c_str()).split('\n');
    bool table = lines.size() > 1;
    // The gap must lie past column 0, so an empty line or one indented by two spaces makes the
    // whole paragraph plain text.
    for (const QString& l : lines) table = table && l.indexOf("  ") > 0;
    if (!table) {
        for (QString& l : lines) l = l.toHtmlEscaped();
        return "<p>" + lines.join("<br>") + "</p>";
    }
    QString html = "<table cellspacing=\"0\" cellpadding=\"2\">";
    for (const QString& l : lines) {
        // For "F1    Help" the gap is 2: left(2) gives "F1", and trimming the rest drops the
        // padding that lined up the columns.
        int gap = l.indexOf("  ");
        html += "<tr><td><b>" + l.left(gap).toHtmlEscaped() + "</b></td><td>&nbsp;&nbsp;" +
                l.mid(gap).trimmed().toHtmlEscaped() + "</td></tr>";
    }
    return html + "</table>";
}

// An id that no panel has leaves the text as it was.
void ShowPanel(HelpWindow& w, ULONG id) {
    for (auto& p : w.panels)
        if (p.id == id) {
            QString html = "<h3>" + QString(p.title.c_str()).toHtmlEscaped() + "</h3>";
            for (auto& para : p.paragraphs) html += ParagraphHtml(para);
            w.text->setHtml(html);
        }
}

HelpWindow& Open(HWND hwndHelp) {
    HelpWindow& w = windows[hwndHelp];
    if (w.window) return w;
    std::string title;
    help::InstancePanels(hwndHelp, w.panels, title);
    w.window = new DrawnFrame(nullptr, true);  // Esc closes it
    w.window->setWindowTitle(QString::fromLocal8Bit(title.c_str()));
    RECTL area{0, 0, 640, 420};
    PmQueryPlacementRect(0, &area);  // a small or much scaled screen gets a smaller window
    // 640 by 420 is the upper limit: an area of 500 by 900 gives a window of 500 by 420.
    w.window->resize(std::min(640, (int)(area.xRight - area.xLeft)), std::min(420, (int)(area.yTop - area.yBottom)));
    PlaceOnMonitor(w.window, 0, true);
    auto* split = new QSplitter(w.window);
    w.tabs = new QTabWidget(split);
    w.contents = new QListWidget;
    w.index = new QListWidget;
    w.tabs->addTab(w.contents, "Contents");
    w.tabs->addTab(w.index, "Index");
    w.text = new QTextBrowser(split);
    split->setStretchFactor(1, 3);
    auto* lay = new QHBoxLayout(w.window);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(split);
    // Terms of all panels are gathered before sorting; a term named by two panels stays listed
    // twice, each leading to its own panel.
    std::vector<std::pair<QString, ULONG>> terms;
    for (auto& p : w.panels) {
        auto* it = new QListWidgetItem(QString::fromLocal8Bit(p.title.c_str()), w.contents);
        it->setData(Qt::UserRole, (uint)p.id);
        for (auto& t : p.index) terms.emplace_back(QString::fromLocal8Bit(t.c_str()), p.id);
    }
    std::sort(terms.begin(), terms.end(), [](auto& a, auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    for (auto& [t, id] : terms) (new QListWidgetItem(t, w.index))->setData(Qt::UserRole, (uint)id);
    HelpWindow* pw = &w;
    auto pick = [pw](QListWidgetItem* it) { ShowPanel(*pw, it->data(Qt::UserRole).toUInt()); };
    QObject::connect(w.contents, &QListWidget::itemClicked, pick);
    QObject::connect(w.index, &QListWidget::itemClicked, pick);
    return w;
}

void OnShow(HWND hwndHelp, help::ShowMode mode, ULONG panel) {
    if (mode == help::SHOW_HIDE) {
        auto it = windows.find(hwndHelp);
        if (it != windows.end()) {
            if (it->second.window) it->second.window->deleteLater();
            // With the entry gone, the next show request builds a new window and reads the panels
            // again.
            windows.erase(it);
        }
        return;
    }
    HelpWindow& w = Open(hwndHelp);
    if (mode == help::SHOW_INDEX) w.tabs->setCurrentIndex(1);
    else w.tabs->setCurrentIndex(0);
    ShowPanel(w, panel);
    w.window->show();
    w.window->raise();
    w.window->activateWindow();
}

}  // namespace

help::PFNSHOWHELP HelpService() { return OnShow; }

}  // namespace qtview
