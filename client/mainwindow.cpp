#include "mainwindow.h"

#include "moduleloader.h"

#include "host/childwindowbase.h"
#include "host/presenter.h"

#include <QAction>
#include <QMdiArea>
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
    host::setMdiArea(m_mdi);

    QMenu *modules = menuBar()->addMenu(QStringLiteral("&Módulos"));
    m_enter = modules->addAction(QStringLiteral("&Recebimento Remessa"), this, [this] { enterModule(); });
    m_enter->setObjectName(QStringLiteral("actRecebimentoRemessa"));
    m_enter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    modules->addSeparator();
    m_unload = modules->addAction(QStringLiteral("&Descarregar módulo"), this, [this] { unloadModule(); });
    m_unload->setObjectName(QStringLiteral("actDescarregar"));
    m_reload = modules->addAction(QStringLiteral("Re&carregar módulo"), this, [this] { reloadModule(); });
    m_reload->setObjectName(QStringLiteral("actRecarregar"));
    modules->addSeparator();
    QAction *quit = modules->addAction(QStringLiteral("&Sair"), this, &QWidget::close);
    quit->setObjectName(QStringLiteral("actSair"));
    quit->setShortcut(QKeySequence::Quit);

    QMenu *windows = menuBar()->addMenu(QStringLiteral("&Janela"));
    windows->addAction(QStringLiteral("&Cascata"), m_mdi, &QMdiArea::cascadeSubWindows);
    windows->addAction(QStringLiteral("&Lado a lado"), m_mdi, &QMdiArea::tileSubWindows);

    statusBar()->showMessage(statusText);
    updateActions();
}

MainWindow::~MainWindow()
{
    if (host::mdiArea() == m_mdi)
        host::setMdiArea(nullptr);
}

bool MainWindow::enterModule()
{
    QString error;
    if (!m_module->load(&error)) {
        reportLoadFailure(error);
        return false;
    }
    updateActions();
    return m_module->enter();
}

void MainWindow::unloadModule()
{
    m_module->unload();
    updateActions();
}

bool MainWindow::reloadModule()
{
    m_module->unload();
    QString error;
    const bool ok = m_module->load(&error);
    if (!ok)
        reportLoadFailure(error);
    updateActions();
    return ok;
}

void MainWindow::reportLoadFailure(const QString &error)
{
    host::presenter().showMessage(host::Presenter::Kind::Error,
                                  QStringLiteral("Não foi possível carregar o módulo: %1").arg(error),
                                  this);
    updateActions();
}

void MainWindow::updateActions()
{
    m_unload->setEnabled(m_module->isLoaded());
}
