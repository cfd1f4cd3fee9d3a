/*
 * Fetches receiving notes from the server in batches, saves them as a PDF file and shows them in a
 * modal preview. The fetch checks the answers against the entries asked, so the notes it returns
 * are complete and in the same order. Saving tries the direct PDF writer first and paints the
 * notes only when that writer reports zero pages. The preview keeps the notes and one printer for
 * its whole life; what it shows, prints and saves is laid out again from those notes, without
 * another call to the server.
 */
#include "note/noteoutput.h"

#include "note/notepdf.h"
#include "note/noterenderer.h"

#include "host/dispatch.h"
#include "host/errors.h"
#include "host/hostcontext.h"
#include "host/presenter.h"
#include "host/remoteobject.h"
#include "host/serverlink.h"

#include "records/layouts.h"
#include "records/packet.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace {

// What the server takes in one call.
constexpr qsizetype maxEntriesPerCall = 5000;

// Built anew at each use, so the time in the footer is that of the output itself, not of the
// fetch.
NoteRenderer::Options noteOptions()
{
    return {host::ProductCodeMask(0), QDateTime::currentDateTime()};
}

} // namespace

QList<NoteEntry> fetchReceivingNotes(host::ServerLink &link, const QList<qint64> &entries)
{
    if (entries.isEmpty())
        throw host::Failure(QStringLiteral("Nenhuma entrada gerada para a nota de recebimento."));
    QList<NoteEntry> notes;
    // `from` is the place in `entries` of the batch's first number: 12000 entries make three
    // calls, of 5000, 5000 and 2000.
    for (qsizetype from = 0; from < entries.size(); from += maxEntriesPerCall) {
        // A packet: the wire's arrays are short, a confirmation's entries many.
        records::Packet numbers;
        numbers.fields = records::layouts::cdsNotaPedido().fields;
        // The numbers travel as doubles, which hold whole numbers exactly up to 2^53.
        for (qsizetype i = from; i < entries.size() && i < from + maxEntriesPerCall; ++i)
            numbers.rows.append(QVariantList{double(entries.at(i))});
        const QVariant answer =
            link.AppServer().call(QStringLiteral("NotaRecebimento"), {records::encodePacket(numbers)});
        QList<NoteEntry> part;
        QString error;
        if (!parseReceivingNotes(answer, &part, &error))
            throw host::Failure(error, error + QStringLiteral(" Tente de novo; se continuar, avise o suporte."));
        // Checked before the loop below, which reads `entries` at from + i and would otherwise
        // depend on the length of the answer.
        if (part.size() != numbers.rows.size())
            throw host::Failure(
                QStringLiteral("O servidor de aplicação devolveu %1 entrada(s) para a nota de recebimento, "
                               "pediram-se %2.")
                    .arg(part.size())
                    .arg(numbers.rows.size()));
        // Later code pairs nothing by number again, so the order is proved here. An entry must not
        // be asked twice in one batch: the parser refuses a repeated entry.
        for (qsizetype i = 0; i < part.size(); ++i) {
            if (part.at(i).entry != entries.at(from + i))
                throw host::Failure(QStringLiteral("O servidor de aplicação devolveu a entrada %1 no lugar da %2 "
                                                   "para a nota de recebimento.")
                                        .arg(part.at(i).entry)
                                        .arg(entries.at(from + i)));
        }
        notes.append(std::move(part));
    }
    return notes;
}

int writeReceivingNotesPdf(const QList<NoteEntry> &notes, const QString &path, QString *error)
{
    // QSaveFile writes to a temporary file and replaces `path` only on commit, so an earlier file
    // of that name survives a failure.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error =
            QStringLiteral("Não foi possível gravar %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return -1;
    }
    // Three outcomes: a page count, 0 when the notes cannot be written this way, or -1 with *error
    // already filled.
    int pages = writeNotePdfDirect(notes, noteOptions(), &file, error);
    // Zero also means that no byte has reached `file`, so the painter starts at its beginning.
    if (pages == 0) {
        // Painted by Qt's PDF engine, which embeds a font for any character.
        QPdfWriter pdf(&file);
        pdf.setTitle(QStringLiteral("Nota de recebimento"));
        pdf.setCreator(QStringLiteral("QTR - Recebimento Remessa"));
        // The resolution and the page must be set before render(), which measures every text in
        // this device's pixels.
        pdf.setResolution(300);
        NoteRenderer::preparePage(&pdf);
        pages = NoteRenderer(notes, noteOptions()).render(&pdf, error);
    }
    if (pages < 0) {
        file.cancelWriting();
        return -1;
    }
    // Buffered bytes are flushed and the file renamed here, so a full disk may show up only now.
    if (!file.commit()) {
        *error =
            QStringLiteral("Não foi possível gravar %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return -1;
    }
    return pages;
}

NotePreview::NotePreview(QList<NoteEntry> notes, QWidget *parent)
    : QDialog(parent), m_notes(std::move(notes)), m_printer(new QPrinter(QPrinter::HighResolution))
{
    setObjectName(QStringLiteral("dlgNotaRecebimento"));
    setWindowTitle(QStringLiteral("Nota de recebimento"));
    setModal(true);
    resize(760, 860);
    // Done before the preview widget gets the printer, so that its first pages are already laid
    // out for A4 and these margins.
    NoteRenderer::preparePage(m_printer);
    m_printer->setDocName(QStringLiteral("Nota de recebimento"));

    auto *layout = new QVBoxLayout(this);
    pvwNota = new QPrintPreviewWidget(m_printer, this);
    pvwNota->setObjectName(QStringLiteral("pvwNota"));
    pvwNota->setAccessibleName(QStringLiteral("Nota de recebimento como será impressa"));
    layout->addWidget(pvwNota, 1);
    auto *buttons = new QHBoxLayout;
    btnImprimir = new QPushButton(QStringLiteral("&Imprimir..."), this);
    btnImprimir->setObjectName(QStringLiteral("btnImprimir"));
    btnSalvarPdf = new QPushButton(QStringLiteral("&Salvar PDF..."), this);
    btnSalvarPdf->setObjectName(QStringLiteral("btnSalvarPdf"));
    btnFechar = new QPushButton(QStringLiteral("&Fechar"), this);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    buttons->addStretch();
    buttons->addWidget(btnImprimir);
    buttons->addWidget(btnSalvarPdf);
    buttons->addWidget(btnFechar);
    layout->addLayout(buttons);

    // Runs whenever the widget needs its pages again, also after updatePreview(). A failure is
    // shown here instead of thrown, since Qt does not support exceptions leaving a slot.
    connect(pvwNota, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter *printer) {
        QString error;
        if (NoteRenderer(m_notes, noteOptions()).render(printer, &error) < 0)
            host::presenter().showMessage(host::Presenter::Kind::Error, error, this);
    });
    host::bindHandler(btnImprimir, &QPushButton::clicked, this, [this](bool) { print(); });
    host::bindHandler(btnSalvarPdf, &QPushButton::clicked, this, [this](bool) { savePdf(); });
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::accept);
    btnFechar->setDefault(true);
}

NotePreview::~NotePreview()
{
    delete pvwNota; // before the printer it previews
    // QPrinter is not a QObject, so no parent deletes it.
    delete m_printer;
}

void NotePreview::show(host::ServerLink &link, const QList<qint64> &entries, QWidget *parent)
{
    // The fetch comes first: if it throws, no dialog has been built. exec() then blocks until the
    // dialog is closed.
    NotePreview preview(fetchReceivingNotes(link, entries), parent);
    preview.exec();
}

QString NotePreview::suggestedFileName() const
{
    if (m_notes.isEmpty())
        return QStringLiteral("nota-recebimento.pdf");
    if (m_notes.size() == 1)
        return QStringLiteral("nota-recebimento-%1.pdf").arg(m_notes.first().entry);
    // First and last in the order of the list, not lowest and highest: a list from 120 to 135
    // gives "nota-recebimento-120-a-135.pdf".
    return QStringLiteral("nota-recebimento-%1-a-%2.pdf").arg(m_notes.first().entry).arg(m_notes.last().entry);
}

void NotePreview::savePdf()
{
    // Qt's own dialog, so it behaves alike on every desktop and in tests.
    QFileDialog dialog(this, QStringLiteral("Salvar nota de recebimento"),
                       QDir(QDir::homePath()).filePath(suggestedFileName()), QStringLiteral("PDF (*.pdf)"));
    dialog.setObjectName(QStringLiteral("dlgSalvarPdf"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added when the clerk types a name without an extension.
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    QString error;
    const int pages = writeReceivingNotesPdf(m_notes, path, &error);
    if (pages < 0)
        throw host::Failure(error);
    host::presenter().showMessage(host::Presenter::Kind::Information,
                                  QStringLiteral("Nota de recebimento salva em %1 (%2 página(s)).")
                                      .arg(QDir::toNativeSeparators(path))
                                      .arg(pages),
                                  this);
}

void NotePreview::print()
{
    // The dialog changes m_printer itself, the same printer the preview draws on.
    QPrintDialog dialog(m_printer, this);
    dialog.setObjectName(QStringLiteral("dlgImprimir"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The clerk may have changed paper or orientation: the note stays A4
    // portrait, as laid out.
    NoteRenderer::preparePage(m_printer);
    QString error;
    if (NoteRenderer(m_notes, noteOptions()).render(m_printer, &error) < 0)
        throw host::Failure(error);
    // The choices made in the dialog stay in the shared printer, so the preview is drawn again to
    // match them.
    pvwNota->updatePreview();
}
