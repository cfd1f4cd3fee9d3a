#pragma once

#include "records/export.h"
#include "records/oledate.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace records {

enum class FieldKind : quint8 { Text, Float, DateTime };

QTR_RECORDS_EXPORT QString kindName(FieldKind kind); // "text", "float", "datetime"

// The one rule for field names, in layouts, record sets and packets alike:
// the same name whatever the letter case ("NrLanctoNf" is NRLANCTONF).
// fieldNameKey() is the form two names are compared in (for hash keys).
QTR_RECORDS_EXPORT QString fieldNameKey(const QString &name);
QTR_RECORDS_EXPORT bool sameFieldName(const QString &a, const QString &b);

// One declared field of a record set.
struct QTR_RECORDS_EXPORT FieldDef
{
    QString name;               // upper-case column name, unique in its layout
    FieldKind kind = FieldKind::Text;
    int size = 0;               // texts: most characters (UTF-16 units) a value may hold, 0 = no limit; 0 otherwise
    bool fixed = false;         // texts: fixed-length column (carried in packets)
    QString displayFormat;      // floats: "#,##0.00"-style pattern; empty = default form
    QString displayLabel;       // column caption for pickers and lookups; empty = name
    Qt::Alignment alignment = {}; // empty = left for texts and dates, right for floats

    Qt::Alignment effectiveAlignment() const;
    QString label() const { return displayLabel.isEmpty() ? name : displayLabel; }
};

// The declared shape of a record set: its fields in order and the fields
// that order its rows ("index field names"; empty = the order rows arrived in).
struct QTR_RECORDS_EXPORT Layout
{
    QString name;
    QList<FieldDef> fields;
    QStringList indexFieldNames;

    int indexOf(const QString &fieldName) const; // -1 when absent
};

class RecordSet;

// A handle on one field of a record set, valid as long as the set lives.
// Reads look at the set's current row (or the row a RowReadScope names);
// without a current row they give null. Writes need the set in Edit or
// Insert state and throw records::Error otherwise, or when the value does
// not fit the field (a text longer than the field's size is refused, never
// cut). Null reads in the field's own kind give 0, or the empty text.
//
// Conversions between kinds: a text reads as a float when it holds a number
// ("12,5", "12.5", "1.234,56"; empty = 0) and as a date when it holds
// "dd/MM/yyyy[ HH:mm[:ss]]" or ISO 8601, else the read throws; a float or
// date written into a text field is stored in its text form. Writing an
// empty text into a float or date-time field clears it; a text that is no
// number or date is refused.
class QTR_RECORDS_EXPORT Field
{
public:
    Field() = default;
    Field(RecordSet *set, int index) : m_set(set), m_index(index) {}

    bool isValid() const { return m_set != nullptr; }
    int index() const { return m_index; }
    const FieldDef &def() const;
    QString fieldName() const { return def().name; }
    FieldKind kind() const { return def().kind; }
    RecordSet *dataSet() const { return m_set; }

    bool isNull() const;

    QString asString() const;
    void setAsString(const QString &value);

    double asFloat() const;
    void setAsFloat(double value);

    // Date-times travel as OLE Automation dates: days since 30 December
    // 1899, the fraction being the time of day; 0 means no date.
    double asOleDate() const;
    void setAsOleDate(double value);
    QDateTime asDateTime() const;               // invalid for null or 0
    void setAsDateTime(const QDateTime &value); // invalid writes 0

    // Writes the value of `source` (a field of another set, or of this one)
    // read in this field's kind: setAsString(source.asString()) for a text
    // field, setAsFloat(source.asFloat()) for a float one and
    // setAsOleDate(source.asOleDate()) for a date-time one, so a null source
    // gives the empty text or 0. Between fields of one kind the value is not
    // converted on the way (a copy of many rows pays no text conversions).
    // Throws as those calls do.
    void assignFrom(const Field &source);

    // asString() == other.asString(), without making the two texts when both
    // are text fields (a walk comparing keys row by row).
    bool sameText(const Field &other) const;

    // Text -> QString, float -> double, date-time -> QDateTime, null -> QVariant().
    QVariant value() const;
    void setValue(const QVariant &value); // converts to the field's kind; null clears

    // The value as a grid shows it: through the display format (floats), the
    // edit mask (texts) or the default form.
    QString displayText() const;

    QString editMask() const;
    void setEditMask(const QString &mask);

private:
    RecordSet *m_set = nullptr;
    int m_index = -1;
};

} // namespace records
