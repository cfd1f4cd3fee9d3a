#pragma once

#include "note/receivingnote.h"

#include <QDialog>
#include <QList>
#include <QString>

class QPrinter;
class QPrintPreviewWidget;
class QPushButton;

namespace host {
class ServerLink;
}

// The receiving notes of these entries as the database holds them now,
// through the server's NotaRecebimento, in the order asked. Throws
// host::Failure for no entries, a failed call or an answer of another
// shape (nothing shown then).
QList<NoteEntry> fetchReceivingNotes(host::ServerLink &link, const QList<qint64> &entries);

// Writes the notes as a PDF file at `path`; the page count, or -1 with
// *error (the file is then removed, never left half written).
int writeReceivingNotesPdf(const QList<NoteEntry> &notes, const QString &path, QString *error);

// "Nota de recebimento": the notes on screen as they print, with
// "Imprimir..." (the system's printers) and "Salvar PDF...". Modal; the
// clerk closes it with "Fechar" or Esc.
class NotePreview : public QDialog
{
    Q_OBJECT

public:
    NotePreview(QList<NoteEntry> notes, QWidget *parent = nullptr);
    ~NotePreview() override;

    // Fetches the notes of `entries` and shows them until closed.
    static void show(host::ServerLink &link, const QList<qint64> &entries, QWidget *parent);

    QPrintPreviewWidget *pvwNota;
    QPushButton *btnImprimir;
    QPushButton *btnSalvarPdf;
    QPushButton *btnFechar;

    // The file name offered first: "nota-recebimento-<first entry>.pdf".
    QString suggestedFileName() const;
    // Asks for a file (a non-native dialog) and writes the PDF there.
    void savePdf();
    void print();

private:
    QList<NoteEntry> m_notes;
    QPrinter *m_printer;
};
