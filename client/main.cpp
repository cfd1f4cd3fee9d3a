// The host client application: reads its settings, hands the host values to
// the host runtime library, opens the shared database connection and loads
// the module into an MDI frame.

#include "clientsettings.h"
#include "mainwindow.h"
#include "moduleloader.h"

#include "host/childwindowbase.h"
#include "host/hostcontext.h"
#include "host/presenter.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTimer>

#include <cstdio>

namespace {

void applyHostValues(const ClientSettings &s)
{
    host::HostValues &v = host::hostValues();
    v.processingBranch = s.processingBranch;
    v.currentOperator = s.operatorName;
    v.operatorSecret = s.operatorSecret;
    v.serverHost = s.serverHost;
    v.serverPort = s.serverPort;
    v.serverTls = s.serverTls;
    v.serverCaFile = s.serverCaFile;
    v.connectTimeoutMs = s.connectTimeoutMs;
    v.callTimeoutMs = s.callTimeoutMs;
    v.productCodeMasks.insert(0, s.productCodeMask);
}

bool openSharedDatabase(const ClientSettings &s, QString *error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(s.dbDriver, host::hostValues().databaseConnection);
    if (s.dbDriver == QLatin1String("QSQLITE")) {
        if (s.dbPath.isEmpty() || !QFileInfo::exists(s.dbPath)) {
            *error = QStringLiteral("Banco de dados não encontrado: %1").arg(s.dbPath);
            return false;
        }
        db.setDatabaseName(s.dbPath);
        // The host only reads; the application server writes the same file.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        db.setHostName(s.dbHost);
        db.setPort(s.dbPort);
        db.setDatabaseName(s.dbName);
        db.setUserName(s.dbUser);
        db.setPassword(s.dbPassword);
    }
    if (!db.open()) {
        *error = QStringLiteral("Não foi possível abrir o banco de dados: %1").arg(db.lastError().text());
        return false;
    }
    return true;
}

QString defaultModulePath()
{
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../lib/Pkg_qtr41000.so"));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qtr-client"));

    ClientSettings settings;
    QString error;
    if (!loadClientSettings(app, &settings, &error)) {
        std::fprintf(stderr, "qtr-client: %s\n", qPrintable(error));
        return 2;
    }
    QLocale::setDefault(QLocale(settings.locale));
    applyHostValues(settings);

    if (!openSharedDatabase(settings, &error)) {
        if (!settings.screenshotFile.isEmpty()) {
            std::fprintf(stderr, "qtr-client: %s\n", qPrintable(error));
            return 1;
        }
        host::presenter().showMessage(host::Presenter::Kind::Error, error, nullptr);
        return 1;
    }

    ModuleLoader module(settings.modulePath.isEmpty() ? defaultModulePath() : settings.modulePath);
    const QString status = QStringLiteral("Operador %1 · Filial %2 · Servidor %3:%4")
                               .arg(settings.operatorName, settings.processingBranch,
                                    settings.serverHost)
                               .arg(settings.serverPort);
    MainWindow window(&module, status);
    host::setMdiArea(window.mdiArea());
    window.show();

    if (!settings.screenshotFile.isEmpty()) {
        const bool entered = window.enterModule();
        // Let the window lay out and paint before it is photographed.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const bool saved = window.grab().save(settings.screenshotFile);
        if (!saved)
            std::fprintf(stderr, "qtr-client: cannot write %s\n", qPrintable(settings.screenshotFile));
        module.unload();
        return entered && saved ? 0 : 1;
    }

    if (settings.openModule)
        QTimer::singleShot(0, &window, [&window] { window.enterModule(); });

    const int status_ = app.exec();
    module.unload();
    return status_;
}
