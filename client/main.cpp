// The host client application: reads its settings, hands the host values to
// the host runtime library, opens the shared database connection and loads
// the module into an MDI frame.

#include "clientsettings.h"
#include "consolepresenter.h"
#include "hostsetup.h"
#include "logindialog.h"
#include "mainwindow.h"
#include "moduleloader.h"
#include "sessionlogin.h"
#include "translations.h"

#include "host/hostcontext.h"
#include "host/presenter.h"
#include "host/serverchoice.h"

#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

void printError(const QString &text)
{
    std::fprintf(stderr, "qtr-client: %s\n", text.toLocal8Bit().constData());
}

// Whether the picture holds more than one colour: a window that painted
// nothing would be one flat colour.
bool isBlank(const QImage &image)
{
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

// Enters the module, lets everything lay out and paint, saves a picture of
// the whole client. Never waits for a user: messages go to stderr.
int takeScreenshot(MainWindow &window, ModuleLoader &module, const QString &file)
{
    const bool entered = window.enterModule();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QImage picture = window.grab().toImage();
    bool ok = entered;
    if (isBlank(picture)) {
        printError(QStringLiteral("the client painted nothing"));
        ok = false;
    }
    if (!picture.save(file, "PNG")) {
        printError(QStringLiteral("cannot write %1").arg(file));
        ok = false;
    } else {
        std::printf("screenshot: %s\n", file.toLocal8Bit().constData());
    }
    module.unload();
    return ok ? 0 : 1;
}

// What the command line alone answers: the version, the help, a mistake in
// the options or settings. Answered before the widgets' application exists,
// which needs a display and aborts without one; -1 when the client runs.
int answerWithoutDisplay(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qtr-client"));
    ClientSettings settings;
    QString error;
    if (!loadClientSettings(QCoreApplication::arguments(), &settings, &error)) {
        printError(error);
        return 2;
    }
    if (settings.versionRequested) {
        std::printf("qtr-client %s\n", QTR_VERSION);
        return 0;
    }
    if (settings.helpRequested) {
        std::fputs(settings.helpText.toLocal8Bit().constData(), stdout);
        return 0;
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const int status = answerWithoutDisplay(argc, argv); status >= 0)
        return status;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qtr-client"));

    ClientSettings settings;
    QString error;
    if (!loadClientSettings(QCoreApplication::arguments(), &settings, &error)) {
        printError(error);
        return 2;
    }
    for (const QString &warning : std::as_const(settings.warnings))
        std::fprintf(stderr, "qtr-client: %s\n", qPrintable(warning));
    const bool unattended = !settings.screenshotFile.isEmpty();
    if (unattended)
        host::setPresenter(std::make_unique<ConsolePresenter>());

    QLocale::setDefault(QLocale(settings.locale));
    if (QString why; !installQtTranslations(&why))
        printError(why);
    applyHostValues(settings);
    // Without database settings the host's lookups go through the server.
    if (settings.dbConfigured && !openSharedDatabase(settings, &error)) {
        if (unattended)
            printError(error);
        else
            host::presenter().showMessage(host::Presenter::Kind::Error, error, nullptr);
        return 1;
    }

    if (const QString warning = sharedDatabaseRoleWarning(); !warning.isEmpty())
        qWarning().noquote() << warning;
    // One login by secret for the whole run; the module's connections then
    // present its ticket. Without one they log in with the secret, and the
    // clerk sees a refusal where it happens, as before. No secret set, or
    // one the server refuses: the clerk is asked (three tries).
    {
        QString why, code;
        QString reason;
        if (settings.operatorName.isEmpty() || settings.operatorSecret.isEmpty())
            reason = QStringLiteral("Informe o operador e a senha.");
        else if (!openServerSession(&why, &code) && code == QLatin1String("auth"))
            reason = QStringLiteral("O servidor recusou a senha configurada. Informe o operador e a senha.");
        else if (!why.isEmpty())
            qWarning().noquote() << "no session ticket:" << why;
        if (!reason.isEmpty() && !unattended) {
            switch (loginInteractively(reason, &why)) {
            case InteractiveLogin::Opened:
                break;
            case InteractiveLogin::Unreachable:
                qWarning().noquote() << "no session ticket:" << why;
                break;
            case InteractiveLogin::Cancelled:
                closeSharedDatabase();
                return 1;
            case InteractiveLogin::Refused:
                host::presenter().showMessage(host::Presenter::Kind::Error,
                                              QStringLiteral("Operador ou senha inválidos três vezes. O cliente será "
                                                             "fechado; confira o operador e a senha com o suporte."),
                                              nullptr);
                closeSharedDatabase();
                return 1;
            }
        }
    }

    int status = 0;
    {
        ModuleLoader module(settings.modulePath);
        MainWindow window(&module, sessionStatusText());
        // The server in use changes when one goes away: the line follows.
        QObject::connect(&host::ServerChoice::instance(), &host::ServerChoice::serverChanged, &window,
                         [&window] { window.setSessionText(sessionStatusText()); });
        window.show();
        // Without a window manager nothing would make the frame active, and
        // the focus (with the module's enter and exit rules) would not follow.
        window.activateWindow();

        if (unattended) {
            status = takeScreenshot(window, module, settings.screenshotFile);
        } else {
            if (settings.openModule)
                QTimer::singleShot(0, &window, [&window] { window.enterModule(); });
            status = app.exec();
            // The module's windows close while the frame they live in still
            // exists, and before the library goes.
            module.unload();
        }
    }
    closeSharedDatabase();
    return status;
}
