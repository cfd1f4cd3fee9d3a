#pragma once

// What the two window bases (ChildWindowBase, FilterDialogBase) build and
// do alike: the data group box beside the side command panel, the panel's
// commands and the screen code label, and the help they give.

#include <QSize>
#include <QString>

class QImage;
class QWidget;

namespace host {
class CommandButton;
class GroupBox;
class Label;
class Panel;
} // namespace host

namespace host::internal {

// The side command panel and its commands.
constexpr int menuWidth = 55;
constexpr int buttonLeft = 3;
constexpr int buttonWidth = 47;
constexpr int buttonHeight = 36;

struct WindowFrame
{
    GroupBox *data;
    Panel *menu;
};

// Makes `window` a form of the host (its own current control, the default
// font) sized to `client`, with the data group box `dataName` filling what
// the side panel panMenu (aligned right, a raised inner and a lowered outer
// bevel) leaves of it.
WindowFrame buildWindowFrame(QWidget *window, const QString &dataName, QSize client);

// A side command of the button size with its caption and glyph.
CommandButton *makeCommand(const QString &name, const QString &caption, const QImage &glyph,
                           QWidget *parent);

// lblCodTela: the screen code, centred, condensed to fit.
Label *makeCodeLabel(QWidget *parent);

// The window's help page (rich text, usually a resource) through the
// presenter, titled "Ajuda - <caption> (<code>)"; without a page, or when
// it cannot be read, "Ajuda da tela <code>" as information.
void showWindowHelp(QWidget *window, const QString &page, const QString &code);

} // namespace host::internal
