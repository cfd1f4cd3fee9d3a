#include "receipt/countingdialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

template<typename Widget>
Widget *named(Widget *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

CountingDialog::CountingDialog(CountingLines &lines, const CountingLines::Item &item,
                               records::Quantity sent, const QString &title, QWidget *parent)
    : QDialog(parent), m_lines(lines), m_item(item), m_sent(sent)
{
    setObjectName(QStringLiteral("dlgDivergencia"));
    setWindowTitle(QStringLiteral("Divergência do item"));
    setModal(true);

    auto *heading = named(
        new QLabel(QStringLiteral("%1\nEnviado: %2").arg(title, CountingLines::quantityText(sent)),
                   this),
        "lblItem");
    heading->setTextFormat(Qt::PlainText);

    cbxMotivo = named(new QComboBox(this), "cbxMotivo");
    for (CountingLines::Reason r : CountingLines::reasons()) {
        const char *what = r == CountingLines::Reason::Short     ? "enviado e não chegou"
                           : r == CountingLines::Reason::Damaged ? "chegou com avaria"
                                                                 : "chegou além do enviado";
        cbxMotivo->addItem(
            QStringLiteral("%1 - %2 (%3)")
                .arg(CountingLines::code(r), CountingLines::name(r), QString::fromUtf8(what)),
            CountingLines::code(r));
    }
    edtQuantidade = named(new QLineEdit(this), "edtQuantidade");
    edtQuantidade->setAlignment(Qt::AlignRight);
    edtQuantidade->setPlaceholderText(CountingLines::quantityText(records::Quantity::fromUnits(0)));
    edtObservacao = named(new QLineEdit(this), "edtObservacao");
    edtObservacao->setMaxLength(CountingLines::NoteSize);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Motivo"), cbxMotivo);
    form->addRow(QStringLiteral("&Quantidade"), edtQuantidade);
    form->addRow(QStringLiteral("&Observação"), edtObservacao);

    lblLinhas = named(new QLabel(this), "lblLinhas");
    lblLinhas->setTextFormat(Qt::PlainText);
    lblErro = named(new QLabel(this), "lblErro");
    lblErro->setTextFormat(Qt::PlainText);
    lblErro->setWordWrap(true);
    QPalette warning = lblErro->palette();
    warning.setColor(QPalette::WindowText, Qt::darkRed);
    lblErro->setPalette(warning);

    btnGravar = named(new QPushButton(QStringLiteral("&Gravar"), this), "btnGravar");
    btnGravar->setDefault(true);
    btnExcluir = named(new QPushButton(QStringLiteral("&Excluir"), this), "btnExcluir");
    btnFechar = named(new QPushButton(QStringLiteral("Fechar"), this), "btnFechar");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnGravar);
    buttons->addWidget(btnExcluir);
    buttons->addWidget(btnFechar);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(form);
    layout->addWidget(lblLinhas);
    layout->addWidget(lblErro);
    layout->addLayout(buttons);

    connect(cbxMotivo, &QComboBox::currentIndexChanged, this, [this] { showReason(); });
    connect(btnGravar, &QPushButton::clicked, this, [this] { save(); });
    connect(btnExcluir, &QPushButton::clicked, this, [this] { remove(); });
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::reject);

    // Opens on the item's first line, so a change is one keystroke away.
    const QList<CountingLines::Line> existing = m_lines.linesOf(m_item);
    const int first = existing.isEmpty()
                          ? 0
                          : cbxMotivo->findData(CountingLines::code(existing.constFirst().reason));
    cbxMotivo->setCurrentIndex(first);
    showReason();
    showLines();
    edtQuantidade->setFocus();
}

CountingLines::Reason CountingDialog::reason() const
{
    return CountingLines::reasonOf(cbxMotivo->currentData().toString())
        .value_or(CountingLines::Reason::Short);
}

void CountingDialog::showReason()
{
    const std::optional<CountingLines::Line> line = m_lines.line(m_item, reason());
    edtQuantidade->setText(line ? CountingLines::quantityText(line->quantity) : QString());
    edtObservacao->setText(line ? line->note : QString());
    edtQuantidade->selectAll();
    btnExcluir->setEnabled(line.has_value());
    lblErro->clear();
}

void CountingDialog::showLines()
{
    QStringList shown;
    for (const CountingLines::Line &line : m_lines.linesOf(m_item))
        shown << CountingLines::describe(line.reason, line.quantity);
    lblLinhas->setText(shown.isEmpty()
                           ? QStringLiteral("Sem divergência: o item será recebido como enviado.")
                           : QStringLiteral("Registrado: %1").arg(shown.join(QLatin1String("; "))));
}

void CountingDialog::save()
{
    QString why;
    const std::optional<records::Quantity> quantity =
        CountingLines::quantityFromText(edtQuantidade->text(), &why);
    if (quantity
        && m_lines.setLine(
            m_item, m_sent,
            CountingLines::Line{reason(), *quantity, edtObservacao->text().trimmed()}, &why)) {
        accept();
        return;
    }
    lblErro->setText(why);
    edtQuantidade->setFocus();
    edtQuantidade->selectAll();
}

void CountingDialog::remove()
{
    m_lines.removeLine(m_item, reason());
    accept();
}
