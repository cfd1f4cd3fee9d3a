/*
 * Runs a search button that lets the user pick a record and moves the record set to it. A mouse
 * click and the search key, a shortcut placed on the associated control, both raise clicked, which
 * leads to Click. There an onClick handler replaces the built-in search; without one, search asks
 * onBeforeSearch, shows the chooser over the set's rows, moves the set and calls onAfterSearch.
 * The icons are drawn in code, with olive marking the transparent pixels.
 */
#include "host/lookupbutton.h"

#include "host/colors.h"
#include "data/internal/recordrowsmodel.h"
#include "host/presenter.h"

#include "records/datasource.h"
#include "records/recordset.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>

namespace host {

namespace {

namespace texts {
const QString EmptyList = QStringLiteral("Não há registros cadastrados");
const QString Title = QStringLiteral("Pesquisa");
} // namespace texts

QImage drawEnabledGlyph()
{
    QImage image(16, 16, QImage::Format_RGB32);
    // Olive is the transparent colour that withoutOlive removes later, so the drawing itself must
    // not use it.
    image.fill(clOlive);
    QPainter p(&image);
    // The list: a white sheet with a black border and lines of text.
    p.fillRect(7, 1, 8, 14, clBlack);
    p.fillRect(8, 2, 6, 12, clWhite);
    for (int y = 4; y <= 12; y += 2)
        p.fillRect(9, y, 4, 1, QColor(0, 0, 128));
    // The hand: a fist at the left, its index finger pointing at the sheet.
    p.fillRect(0, 5, 5, 9, clBlack);
    p.fillRect(1, 6, 3, 7, QColor(255, 255, 0));
    p.fillRect(4, 5, 4, 4, clBlack);
    p.fillRect(4, 6, 3, 2, QColor(255, 255, 0));
    p.fillRect(1, 9, 3, 1, clBlack);
    p.fillRect(1, 11, 3, 1, clBlack);
    return image;
}

// The disabled twin: outlines in grey, everything else light grey.
QImage drawDisabledGlyph()
{
    QImage image = drawEnabledGlyph();
    const QRgb olive = clOlive.rgb();
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == olive)
                continue;
            // The limit of 100 splits the glyph's colours: black (0) and the navy lines (20) turn
            // grey, while yellow (215) and white (255) turn silver.
            line[x] = qGray(line[x]) < 100 ? clGray.rgb() : clSilver.rgb();
        }
    }
    return image;
}

QPixmap withoutOlive(const QImage &glyph)
{
    // RGB32 has no usable alpha; the conversion is needed before a pixel can be made transparent.
    // The comparison below masks alpha out, and 0 is a fully transparent pixel.
    QImage image = glyph.convertToFormat(QImage::Format_ARGB32);
    const QRgb olive = clOlive.rgb() & RGB_MASK;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & RGB_MASK) == olive)
                line[x] = 0;
        }
    }
    return QPixmap::fromImage(image);
}

} // namespace

LookupButton::LookupButton(QWidget *parent) : QToolButton(parent)
{
    // A click leaves the focus in the control, where the search key works.
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(16, 16));
    QIcon icon;
    icon.addPixmap(withoutOlive(glyph(true)), QIcon::Normal);
    icon.addPixmap(withoutOlive(glyph(false)), QIcon::Disabled);
    setIcon(icon);
    resize(21, 21);
    connect(this, &QToolButton::clicked, this, [this] { raiseEvent([this] { Click(); }); });
}

LookupButton::~LookupButton()
{
    delete m_shortcut; // lives on the control, which may outlive the button
}

QKeySequence LookupButton::searchKey()
{
    return QKeySequence(Qt::Key_F4);
}

void LookupButton::SetHint(const QString &hint)
{
    m_hint = hint;
    const QString key = searchKey().toString(QKeySequence::PortableText);
    QToolButton::setToolTip(hint.isEmpty() ? key : QStringLiteral("%1 (%2)").arg(hint, key));
    // A picture alone: the hint is its name, unless the window gave a fuller one.
    if (accessibleName().isEmpty() || accessibleName() == m_lastHintName)
        setAccessibleName(hint);
    // Kept so the next call can tell a name set here from one the window gave. With hints "A" and
    // then "B" the name follows to "B"; a different name set in between stays.
    m_lastHintName = hint;
    setAccessibleDescription(QStringLiteral("Tecla: %1").arg(key));
}

void LookupButton::setAssociatedControl(QWidget *control)
{
    // The old shortcut goes first, even for a null control: two with the same key on one control
    // would be ambiguous and neither would fire activated.
    delete m_shortcut;
    m_control = control;
    if (!control)
        return;
    auto *shortcut = new QShortcut(searchKey(), control);
    // The key acts only while this control has the focus, so several lookup buttons in one window
    // can share it.
    shortcut->setContext(Qt::WidgetShortcut);
    connect(shortcut, &QShortcut::activated, this,
            [this] { static_cast<QAbstractButton *>(this)->click(); });
    m_shortcut = shortcut;
}

QImage LookupButton::glyph(bool enabled)
{
    // Drawn once, on the first call; later calls share the same images.
    static const QImage normal = drawEnabledGlyph();
    static const QImage disabled = drawDisabledGlyph();
    return enabled ? normal : disabled;
}

QString LookupButton::defaultEmptyListText()
{
    return texts::EmptyList;
}

QString LookupButton::emptyListText() const
{
    return m_emptyListText.isEmpty() ? texts::EmptyList : m_emptyListText;
}

QString LookupButton::title() const
{
    if (!m_title.isEmpty())
        return m_title;
    return Hint().isEmpty() ? texts::Title : Hint();
}

void LookupButton::Click()
{
    if (onClick) {
        // Copy: the handler may rebind the event.
        const NotifyEvent handler = onClick;
        handler(this);
        return;
    }
    search();
}

void LookupButton::search()
{
    // The search goes ahead unless the handler sets this to false.
    bool flag = true;
    if (onBeforeSearch)
        onBeforeSearch(this, flag);
    if (!flag)
        return;

    QWidget *over = m_control ? m_control->window() : window();
    // Read after onBeforeSearch, so a source or data set changed by that handler is the one
    // searched.
    records::RecordSet *set = m_source ? m_source->dataSet() : nullptr;
    if (!set || set->isEmpty()) {
        presenter().showMessage(Presenter::Kind::Information, emptyListText(), over);
        return;
    }
    // Lives on the stack and reads the set directly, so the chooser must be finished with it when
    // chooseRow returns.
    internal::RecordRowsModel rows(set);
    const int chosen = presenter().chooseRow(title(), &rows, 0, over);
    // The count is asked again after the choice: row 4 of a set that has meanwhile shrunk to 3
    // records is dropped, and onAfterSearch is not called.
    if (chosen < 0 || chosen >= set->recordCount())
        return;
    set->moveTo(chosen);
    if (onAfterSearch)
        onAfterSearch(this);
}

} // namespace host
