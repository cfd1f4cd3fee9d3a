/*
 * Exports the library's symbols when QTR_RECORDS_LIBRARY is defined, and imports them otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(QTR_RECORDS_LIBRARY)
#  define QTR_RECORDS_EXPORT Q_DECL_EXPORT
#else
#  define QTR_RECORDS_EXPORT Q_DECL_IMPORT
#endif
