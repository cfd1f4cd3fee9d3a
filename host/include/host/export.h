/*
 * Exports the host's marked symbols when QTR_HOST_LIBRARY is defined, otherwise imports them.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(QTR_HOST_LIBRARY)
#  define QTR_HOST_EXPORT Q_DECL_EXPORT
#else
#  define QTR_HOST_EXPORT Q_DECL_IMPORT
#endif
