/*
 * Builds the common parts of a form: a data area beside a side command panel, the buttons and code
 * label for that panel, and the help shown for a window. buildWindowFrame sizes the window and
 * hands back the two areas; the caller then fills them, using makeCommand and makeCodeLabel for
 * the panel. Help goes through the shared presenter.
 */
#include "core/internal/windowframe.h"

#include "host/align.h"
#include "host/commandbutton.h"
#include "host/fonts.h"
#include "host/groupbox.h"
#include "host/label.h"
#include "host/panel.h"
#include "host/presenter.h"

#include <QFile>
#include <QImage>
#include <QWidget>

namespace host::internal {

WindowFrame buildWindowFrame(QWidget *window, const QString &dataName, QSize client)
{
    // The focus tracker keeps a separate current control per form, also
    // when the form lives inside an MDI frame.
    window->setProperty("qtrForm", true);
    window->setFont(defaultFont());
    window->resize(client);

    auto *data = new GroupBox(window);
    data->setObjectName(dataName);

    auto *menu = new Panel(window);
    menu->setObjectName(QStringLiteral("panMenu"));
    menu->setBevelOuter(Panel::Bevel::Lowered);
    menu->setBevelInner(Panel::Bevel::Raised);
    // The two areas tile the client size exactly: for 640 x 480 the panel takes x 585..639 and the
    // data box the 585 pixels to its left.
    menu->setGeometry(client.width() - menuWidth, 0, menuWidth, client.height());
    menu->setAlign(Align::Right);
    data->setGeometry(0, 0, client.width() - menuWidth, client.height());
    data->setAlign(Align::Client);
    return {data, menu};
}

CommandButton *makeCommand(const QString &name, const QString &caption, const QImage &glyph,
                           QWidget *parent)
{
    auto *button = new CommandButton(caption, parent);
    button->setObjectName(name);
    button->setGlyph(glyph);
    // Only the size is set here; the caller has to place the button.
    button->resize(buttonWidth, buttonHeight);
    return button;
}

Label *makeCodeLabel(QWidget *parent)
{
    auto *code = new Label(parent);
    code->setObjectName(QStringLiteral("lblCodTela"));
    code->setAlignment(Qt::AlignCenter);
    code->setCondenseToFit(true);
    return code;
}

void showWindowHelp(QWidget *window, const QString &page, const QString &code)
{
    QFile file(page);
    // An empty page name or a failed open falls through to the plain message below.
    if (!page.isEmpty() && file.open(QIODevice::ReadOnly)) {
        // Both values go into one arg() call, so a "%2" inside the window title is not taken for a
        // place marker.
        presenter().showHelp(QStringLiteral("Ajuda - %1 (%2)").arg(window->windowTitle(), code),
                             QString::fromUtf8(file.readAll()), window);
        return;
    }
    presenter().showMessage(Presenter::Kind::Information,
                            QStringLiteral("Ajuda da tela %1").arg(code), window);
}

} // namespace host::internal
