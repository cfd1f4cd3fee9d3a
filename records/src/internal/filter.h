#pragma once

#include "records/field.h"
#include "internal/table.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace records::internal {

// A filter text's key form: a conjunction of equalities of distinct text
// fields with quoted texts, the shape the key filters have. Fields are in
// ascending order, values (UTF-8) beside them.
struct FilterKey
{
    std::vector<int> fields;
    std::vector<QByteArray> values;
};

// A compiled filter text.
//
// Grammar (keywords in any letter case):
//   expr       := term { OR term }
//   term       := factor { AND factor }
//   factor     := NOT factor | '(' expr ')' | comparison
//   comparison := field op literal
//   op         := '=' | '<>' | '<' | '<=' | '>' | '>='
//   literal    := '...' (a quote inside doubled) | number
//   field      := [A-Za-z_][A-Za-z0-9_]*
// Texts compare exactly, case-sensitively, in UTF-16 code-unit order; a null
// text is the empty text. Numbers compare with float and date-time fields
// (OLE days); a null number is 0. An empty text matches every row.
class Filter
{
public:
    // Throws records::Error naming the problem and its position; `fields`
    // maps upper-case field names to indexes into `defs`.
    static std::unique_ptr<Filter> compile(const QString &text, const QList<FieldDef> &defs,
                                           const QHash<QString, int> &fields);

    // For a filter read in the key filters' own form (see FilterParser::keyForm):
    // takes `text` in its place when `text` has that form with the same
    // fields, written the same way and in the same order, only the quoted
    // values differing, and then holds exactly what compile(text) would
    // build. False, with the filter unchanged, for any other text. A list
    // that follows its master switches its key filter at every move: this
    // spares it the parse.
    bool rebind(const QString &text);

    bool matches(const Table &table, RowId row) const { return eval(m_root, table, row); }
    // Set when the filter is a key filter, to be answered from a hash index.
    const FilterKey *key() const { return m_key ? &*m_key : nullptr; }
    bool matchesAll() const { return m_root < 0; }

    enum class Op : quint8 { Eq, Ne, Lt, Le, Gt, Ge };
    struct Node
    {
        enum Kind : quint8 { And, Or, Not, CompareText, CompareNumber } kind = And;
        Op op = Op::Eq;
        int field = -1;
        std::vector<int> children;
        QByteArray text;
        double number = 0;
    };

private:
    friend class FilterParser;
    bool eval(int node, const Table &table, RowId row) const;

    std::vector<Node> m_nodes;
    int m_root = -1;
    std::optional<FilterKey> m_key;
    // Read in the key form: the text before each value ("F = '", then
    // " AND F = '"), one per comparison node in node order, and where each
    // node's value sits in m_key (-1: the filter has no key).
    std::vector<QString> m_heads;
    std::vector<int> m_keySlot;
};

} // namespace records::internal
