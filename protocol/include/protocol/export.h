/*
 * Exports marked symbols when the library itself is built, imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(QTR_PROTOCOL_LIBRARY)
#  define QTR_PROTOCOL_EXPORT Q_DECL_EXPORT
#else
#  define QTR_PROTOCOL_EXPORT Q_DECL_IMPORT
#endif
