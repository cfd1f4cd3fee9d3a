/*
 * Builds the client's MDI frame and ties the module's life to its menus and status bar. Menu
 * commands that need the module go through enterModule, which loads it if necessary and calls its
 * entry point; commands of the receipt window are then run by object name. Separately, the area's
 * activation signal makes the frame follow one sub-window at a time, whose text signals and show
 * or hide events refresh two labels. The ModuleLoader belongs to the caller and must stay alive
 * while the frame can still use it.
 */
#include "mainwindow.h"

#include "moduleloader.h"

#include "host/childwindowbase.h"
#include "host/presenter.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>

MainWindow::MainWindow(ModuleLoader *module, const QString &statusText, QWidget *parent)
    : QMainWindow(parent)
    , m_module(module)
    , m_mdi(new QMdiArea(this))
{
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(QStringLiteral("QTR - Cliente"));
    m_mdi->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(m_mdi);
    resize(1100, 760);
    // Registered before any menu action can load the module, so the area is known by the time
    // module windows are made.
    host::setMdiArea(m_mdi);

    QMenu *modules = menuBar()->addMenu(QStringLiteral("&Módulos"));
    m_enter = modules->addAction(QStringLiteral("&Recebimento Remessa"), this, [this] { enterModule(); });
    m_enter->setObjectName(QStringLiteral("actRecebimentoRemessa"));
    m_enter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    QAction *transit = modules->addAction(QStringLiteral("Em &trânsito"), this, [this] { enterTransit(); });
    transit->setObjectName(QStringLiteral("actEmTransito"));
    transit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    transit->setStatusTip(QStringLiteral("Mostra as notas enviadas e ainda não recebidas"));
    QAction *entries = modules->addAction(QStringLiteral("&Entradas recebidas"), this,
                                          [this] { runReceiptCommand(QStringLiteral("actEntradas")); });
    entries->setObjectName(QStringLiteral("actEntradasRecebidas"));
    entries->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    entries->setStatusTip(QStringLiteral("Lista as entradas recebidas: nota de recebimento e estorno"));
    QAction *note = modules->addAction(QStringLiteral("&Nota de recebimento da confirmação"), this,
                                       [this] { runReceiptCommand(QStringLiteral("actNotaConfirmacao")); });
    note->setObjectName(QStringLiteral("actNotaConfirmacao"));
    note->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    note->setStatusTip(QStringLiteral("Mostra, imprime ou salva em PDF a nota das entradas da última confirmação"));
    QAction *current = modules->addAction(QStringLiteral("Nota de recebimento da nota &atual"), this,
                                          [this] { runReceiptCommand(QStringLiteral("actNotaAtual")); });
    current->setObjectName(QStringLiteral("actNotaAtual"));
    current->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    current->setStatusTip(QStringLiteral("Mostra, imprime ou salva em PDF a nota da nota atual, recebida há pouco"));
    modules->addSeparator();
    m_unload = modules->addAction(QStringLiteral("&Descarregar módulo"), this, [this] { unloadModule(); });
    m_unload->setObjectName(QStringLiteral("actDescarregar"));
    m_reload = modules->addAction(QStringLiteral("Re&carregar módulo"), this, [this] { reloadModule(); });
    m_reload->setObjectName(QStringLiteral("actRecarregar"));
    modules->addSeparator();
    QAction *quit = modules->addAction(QStringLiteral("&Sair"), this, &QWidget::close);
    quit->setObjectName(QStringLiteral("actSair"));
    quit->setShortcut(QKeySequence::Quit);

    // The active work window's own commands (its actions), read at every
    // opening: windows come and go with the module.
    m_windowMenu = menuBar()->addMenu(QStringLiteral("&Tela"));
    m_windowMenu->setObjectName(QStringLiteral("mnuTela"));
    connect(m_windowMenu, &QMenu::aboutToShow, this, &MainWindow::fillWindowMenu);

    QMenu *windows = menuBar()->addMenu(QStringLiteral("&Janela"));
    windows->addAction(QStringLiteral("&Cascata"), m_mdi, &QMdiArea::cascadeSubWindows);
    windows->addAction(QStringLiteral("&Lado a lado"), m_mdi, &QMdiArea::tileSubWindows);

    // Permanent widgets: a menu hint (a temporary message) shows beside
    // them instead of erasing them.
    m_windowStatus = new QLabel(this);
    m_windowStatus->setObjectName(QStringLiteral("lblStatusTela"));
    m_windowStatus->setAccessibleName(QStringLiteral("Situação da tela"));
    m_windowOutcome = new QLabel(this);
    m_windowOutcome->setObjectName(QStringLiteral("lblStatusResultado"));
    m_windowOutcome->setAccessibleName(QStringLiteral("Resultado da tela"));
    m_session = new QLabel(statusText, this);
    m_session->setObjectName(QStringLiteral("lblStatusSessao"));
    m_session->setAccessibleName(QStringLiteral("Sessão"));
    // Permanent widgets line up in the order they are added: outcome, window status, session, from
    // left to right.
    statusBar()->addPermanentWidget(m_windowOutcome);
    statusBar()->addPermanentWidget(m_windowStatus);
    statusBar()->addPermanentWidget(m_session);
    // The signal also comes with a null sub-window when none is active any more, which empties
    // both labels.
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &MainWindow::followActiveWindow);
    updateActions();
}

MainWindow::~MainWindow()
{
    // The sub-windows go after the frame's own parts (the status labels and
    // the pointer to the one followed), and the area activates one after
    // the other as they go: nothing of that may reach this frame any more.
    disconnect(m_mdi, nullptr, this, nullptr);
    if (m_followed)
        m_followed->removeEventFilter(this);
    disconnect(m_statusWatch);
    disconnect(m_outcomeWatch);
    // Cleared only while the registration still names this area, so an area registered later by
    // another frame is kept.
    if (host::mdiArea() == m_mdi)
        host::setMdiArea(nullptr);
}

// load() returns true at once for a loaded module, so every call runs the entry point again, not
// just the first.
bool MainWindow::enterModule()
{
    QString error;
    if (!m_module->load(&error)) {
        reportLoadFailure(error);
        return false;
    }
    // Comes before enter(), because the library stays loaded even if the entry point fails, and
    // unloading must then be on offer.
    updateActions();
    return m_module->enter();
}

bool MainWindow::enterTransit()
{
    // The receipt window holds the command: the transit window's rows open it.
    return enterModule() && m_module->runCommand(QStringLiteral("actTransito"));
}

// The && stops at a failed load or entry, so no command is looked up then. The name is the
// objectName of an action inside the module's windows, not of this frame's menu item, though
// actNotaConfirmacao and actNotaAtual serve for both. Also false when no module window has such an
// action.
bool MainWindow::runReceiptCommand(const QString &name)
{
    // The receipt window holds these commands: it knows the last
    // confirmation and the receiving branch typed.
    return enterModule() && m_module->runCommand(name);
}

void MainWindow::unloadModule()
{
    m_module->unload();
    updateActions();
}

// Loads without entering: no module window opens until the next command that calls enterModule.
bool MainWindow::reloadModule()
{
    // Must come first, since load() does nothing and returns true while an entry point is held.
    m_module->unload();
    QString error;
    const bool ok = m_module->load(&error);
    if (!ok)
        reportLoadFailure(error);
    updateActions();
    return ok;
}

// Refreshes the actions itself because enterModule returns straight after calling it.
void MainWindow::reportLoadFailure(const QString &error)
{
    host::presenter().showMessage(host::Presenter::Kind::Error,
                                  QStringLiteral("Não foi possível carregar o módulo: %1").arg(error),
                                  this);
    updateActions();
}

QString MainWindow::sessionText() const
{
    return m_session->text();
}

void MainWindow::setSessionText(const QString &text)
{
    m_session->setText(text);
}

QString MainWindow::windowStatusText() const
{
    return m_windowStatus->text();
}

// Follows at most one sub-window. When the area goes from A to B, A's two connections and its
// event filter go first; otherwise a text change in A would keep calling back here, and each
// return to A would add another pair of connections.
void MainWindow::followActiveWindow(QMdiSubWindow *sub)
{
    disconnect(m_statusWatch);
    disconnect(m_outcomeWatch);
    if (m_followed)
        m_followed->removeEventFilter(this);
    // The QPointer turns null by itself if the sub-window is destroyed before another is
    // activated.
    m_followed = sub;
    if (sub) {
        // A closed work window is hidden, and stays the area's active one.
        sub->installEventFilter(this);
        if (auto *window = qobject_cast<host::ChildWindowBase *>(sub->widget())) {
            m_statusWatch = connect(window, &host::ChildWindowBase::statusTextChanged, this,
                                    &MainWindow::showWindowStatus);
            m_outcomeWatch = connect(window, &host::ChildWindowBase::outcomeTextChanged, this,
                                     &MainWindow::showWindowStatus);
        }
    }
    // Runs for a null sub-window too, and for one whose widget is not a ChildWindowBase, so the
    // previous window's text does not linger.
    showWindowStatus();
}

// Reads the window's present state instead of taking text from a signal, so one slot can serve
// both text signals, an activation and a show or hide.
void MainWindow::showWindowStatus()
{
    // Both casts may give null: nothing followed, or a widget of another type. Either way the
    // labels are emptied.
    auto *sub = qobject_cast<QMdiSubWindow *>(m_followed.data());
    auto *window = sub ? qobject_cast<host::ChildWindowBase *>(sub->widget()) : nullptr;
    // A hidden window may still change its text; the visibility test keeps the labels empty until
    // it is shown again.
    m_windowStatus->setText(window && sub->isVisible() ? window->statusText() : QString());
    m_windowOutcome->setText(window && sub->isVisible() ? window->outcomeText() : QString());
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_followed
        && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        showWindowStatus();
    // The event is only observed: the base class's answer is returned, so it still reaches the
    // sub-window.
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::fillWindowMenu()
{
    // clear() deletes actions the menu itself owns, such as the disabled placeholder below; the
    // work window's commands belong elsewhere and are merely taken off the menu.
    m_windowMenu->clear();
    QMdiSubWindow *sub = m_mdi->activeSubWindow();
    // A closed window can still be the active one, so its commands are listed only while it is
    // visible, the same rule as for the status labels.
    QWidget *window = sub && sub->isVisible() ? sub->widget() : nullptr;
    const QList<QAction *> commands = window ? window->actions() : QList<QAction *>();
    // These are the window's own QAction objects, not copies, so their text, enabled state and
    // effect stay those of the window.
    for (QAction *command : commands)
        m_windowMenu->addAction(command);
    if (commands.isEmpty())
        m_windowMenu->addAction(QStringLiteral("(nenhum comando)"))->setEnabled(false);
}

// Only unloading depends on the state; entering and reloading stay enabled because both can start
// from an unloaded module.
void MainWindow::updateActions()
{
    m_unload->setEnabled(m_module->isLoaded());
}
