#pragma once

#include "note/noterenderer.h"
#include "note/receivingnote.h"

#include <QList>
#include <QString>

class QIODevice;

// The receiving note written as a PDF file directly, from the same layout
// the printer gets: texts in the PDF's standard Helvetica fonts (no font
// embedded; their widths are Liberation Sans', which the layout measured)
// and WinAnsiEncoding, one text object and one compressed content stream a
// page. Qt's PDF engine positions every glyph on its own and took most of
// the time of a large note; this writes one string a text.
//
// The number of pages; 0 when a note cannot be written so (Liberation Sans
// is not installed, or a text has a character WinAnsiEncoding lacks): the
// caller then paints it through QPdfWriter, and `out` is untouched; -1 with
// *error when `out` refuses the bytes.
int writeNotePdfDirect(const QList<NoteEntry> &notes, const NoteRenderer::Options &options, QIODevice *out,
                       QString *error);
