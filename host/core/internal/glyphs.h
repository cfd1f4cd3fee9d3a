#pragma once

#include <QImage>

namespace host::internal {

// The base windows' command pictures, 16 x 16, drawn at start-up instead of
// being shipped as files.
QImage calendarGlyph();
QImage helpGlyph();
QImage confirmGlyph();
QImage cancelGlyph();
QImage saveGlyph();
QImage loadGlyph();

} // namespace host::internal
