/*
 * Compiles a filter text into a flat vector of nodes that refer to each other by index, and
 * evaluates that tree against one table row. compile() tries the quick keyForm() reading first and
 * falls back to the recursive-descent parse(), which alone throws errors. It then derives an index
 * key when the tree is a plain conjunction of text equalities. A filter read by keyForm() also
 * keeps the text around its values, so rebind() can later swap only the values, in the nodes and
 * in the key together.
 */
#include "internal/filter.h"

#include "records/error.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace records::internal {

namespace {

// Parentheses and NOT nest at most this deep: a hostile text cannot
// exhaust the stack.
constexpr int MaxDepth = 64;

// A lexical unit of the filter text. `pos` is its zero-based start, kept for error messages;
// `number` is set only for Number, and for Text the `text` member holds the value with its quotes
// already removed.
struct Token
{
    enum Kind { End, Ident, Text, Number, Op, LParen, RParen, And, Or, Not } kind = End;
    qsizetype pos = 0;
    QString text; // identifier, text literal or operator
    double number = 0;
};

} // namespace

// A recursive-descent parser with one token of lookahead: each grammar method expects m_token to
// be the first token of its part and leaves it on the first token after that part. It stands
// outside the unnamed namespaces because Filter names it as a friend in records::internal.
class FilterParser
{
public:
    // Holds references only, so all four arguments must outlive the parser. No token is read yet;
    // parse() reads the first.
    FilterParser(const QString &text, const QList<FieldDef> &defs, const QHash<QString, int> &fields,
                 Filter &out)
        : m_text(text), m_defs(defs), m_fields(fields), m_out(out)
    {
    }

    // The key filters' own form, "F = 'v'" joined by " AND " with single
    // blanks and field names as declared, read without tokens: it is what
    // every move of a list sets. Builds what parse() would build for such a
    // text; false (and `out` left for parse()) for anything else, which
    // then goes through parse() and its messages.
    static bool keyForm(const QString &text, const QList<FieldDef> &defs,
                        const QHash<QString, int> &fields, Filter &out)
    {
        const QChar *c = text.constData();
        const qsizetype n = text.size();
        qsizetype i = 0;
        // Everything is gathered in locals, so each early return leaves `out` untouched and
        // parse() starts from an empty filter.
        std::vector<Filter::Node> nodes;
        std::vector<QString> heads;
        qsizetype headStart = 0;
        for (;;) {
            const qsizetype start = i;
            if (i >= n || !identStart(c[i]))
                return false;
            while (i < n && identPart(c[i]))
                ++i;
            const QString name = text.mid(start, i - start);
            // The tokenizer takes these words as keywords in any letter case, so they cannot be
            // field names here either; parse() gets the text and reports it.
            if (name.compare(QLatin1String("AND"), Qt::CaseInsensitive) == 0
                || name.compare(QLatin1String("OR"), Qt::CaseInsensitive) == 0
                || name.compare(QLatin1String("NOT"), Qt::CaseInsensitive) == 0)
                return false;
            // The name is looked up as written, whereas comparison() upper-cases it first. The
            // map's keys are upper case, so a name with a lower-case letter is not found here and
            // the text takes the slower way.
            const auto found = fields.constFind(name);
            if (found == fields.constEnd() || defs.at(found.value()).kind != FieldKind::Text)
                return false;
            // The four characters between name and value must be exactly blank, equals sign,
            // blank, quote. The length test comes first so that c[i + 3] stays inside the text.
            if (n - i < 4 || c[i] != u' ' || c[i + 1] != u'=' || c[i + 2] != u' ' || c[i + 3] != u'\'')
                return false;
            i += 4;
            // In "A = 'x' AND B = 'y'" the first value closes at index 6, so the second head
            // starts at 7 and runs up to 17, just past the opening quote: " AND B = '".
            heads.push_back(text.mid(headStart, i - headStart));
            QString value;
            for (;;) {
                const qsizetype quote = text.indexOf(u'\'', i);
                if (quote < 0)
                    return false;
                value += QStringView(c + i, quote - i);
                // Two quotes in a row stand for one inside the value, and the search goes on
                // behind both. A single quote ends the value.
                if (quote + 1 < n && c[quote + 1] == u'\'') {
                    value += u'\'';
                    i = quote + 2;
                    continue;
                }
                i = quote + 1;
                break;
            }
            Filter::Node node;
            node.kind = Filter::Node::CompareText;
            node.op = Filter::Op::Eq;
            node.field = found.value();
            node.text = value.toUtf8();
            nodes.push_back(std::move(node));
            // Success is possible only directly after a closing quote, so even a trailing blank
            // sends the text to parse().
            if (i == n)
                break;
            if (n - i < 5 || QStringView(c + i, 5) != QLatin1String(" AND "))
                return false;
            headStart = i;
            i += 5;
        }
        // The first change to `out`, made once the whole text has been accepted.
        out.m_nodes = std::move(nodes);
        out.m_heads = std::move(heads);
        if (out.m_nodes.size() == 1) {
            out.m_root = 0;
            return true;
        }
        // The And node goes behind the comparisons, as term() would place it: two comparisons give
        // nodes 0 and 1, and root 2 with children {0, 1}. compile() and rebind() rely on
        // comparison k being m_nodes[k].
        Filter::Node all;
        all.kind = Filter::Node::And;
        for (size_t k = 0; k < out.m_nodes.size(); ++k)
            all.children.push_back(int(k));
        out.m_nodes.push_back(std::move(all));
        out.m_root = int(out.m_nodes.size() - 1);
        return true;
    }

    // Reads the whole text into m_out or throws. To be called once per parser, as the nodes are
    // appended to those already in m_out.
    void parse()
    {
        advance();
        if (m_token.kind == Token::End)
            return; // empty filter: every row passes
        m_out.m_root = expression(0);
        // expression() stops at the first token it cannot use, so a leftover such as a stray ")"
        // or a second comparison without AND shows up here.
        if (m_token.kind != Token::End)
            fail(QStringLiteral("unexpected \"%1\"").arg(tokenText()), m_token.pos);
    }

private:
    // Throws and never returns, so callers may go on as if their condition held. `pos` is
    // zero-based; the message counts from 1.
    [[noreturn]] void fail(const QString &what, qsizetype pos) const
    {
        throw Error(QStringLiteral("Invalid filter \"%1\": %2 at position %3.")
                        .arg(m_text, what)
                        .arg(pos + 1));
    }

    QString tokenText() const
    {
        switch (m_token.kind) {
        case Token::End: return QStringLiteral("end of text");
        case Token::Text: return QStringLiteral("'") + m_token.text + QStringLiteral("'");
        // A number is quoted as typed, "1e3" rather than 1000, by cutting it from the source. This
        // works because m_end is the end of the current token until the next advance().
        case Token::Number: return m_text.mid(m_token.pos, m_end - m_token.pos);
        case Token::LParen: return QStringLiteral("(");
        case Token::RParen: return QStringLiteral(")");
        default: return m_token.text;
        }
    }

    // Plain ASCII only, as the grammar says: a letter such as "é" outside quotes ends up as an
    // unexpected character.
    static bool identStart(QChar c)
    {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_');
    }
    static bool identPart(QChar c)
    {
        return identStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    }
    static bool digit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

    // Replaces m_token with the next token, starting at m_end, and moves m_end just past it. At
    // the end of the text it yields End, however often it is called.
    void advance()
    {
        qsizetype i = m_end;
        const qsizetype n = m_text.size();
        while (i < n && m_text.at(i).isSpace())
            ++i;
        m_token = Token();
        m_token.pos = i;
        if (i >= n) {
            m_end = i;
            return;
        }
        const QChar c = m_text.at(i);
        if (identStart(c)) {
            qsizetype j = i + 1;
            while (j < n && identPart(m_text.at(j)))
                ++j;
            m_token.text = m_text.mid(i, j - i);
            // Only the copy is upper-cased for the keyword test; the token keeps the spelling of
            // the text for messages.
            const QString upper = m_token.text.toUpper();
            if (upper == QLatin1String("AND"))
                m_token.kind = Token::And;
            else if (upper == QLatin1String("OR"))
                m_token.kind = Token::Or;
            else if (upper == QLatin1String("NOT"))
                m_token.kind = Token::Not;
            else
                m_token.kind = Token::Ident;
            m_end = j;
            return;
        }
        if (c == QLatin1Char('\'')) {
            QString value;
            qsizetype j = i + 1;
            for (;;) {
                // The position reported is that of the opening quote, since the end of the text
                // would not show which value is open.
                if (j >= n)
                    fail(QStringLiteral("text not closed by a quote"), i);
                const QChar d = m_text.at(j);
                if (d == QLatin1Char('\'')) {
                    if (j + 1 < n && m_text.at(j + 1) == QLatin1Char('\'')) {
                        value += d;
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                value += d;
                ++j;
            }
            m_token.kind = Token::Text;
            m_token.text = value;
            m_end = j;
            return;
        }
        // A sign belongs to a number only when a digit or a point follows directly. In "- 5" the
        // sign is therefore an unexpected character.
        const bool signedNumber = (c == QLatin1Char('-') || c == QLatin1Char('+')) && i + 1 < n
            && (digit(m_text.at(i + 1)) || m_text.at(i + 1) == QLatin1Char('.'));
        if (digit(c) || signedNumber
            || (c == QLatin1Char('.') && i + 1 < n && digit(m_text.at(i + 1)))) {
            qsizetype j = signedNumber ? i + 1 : i;
            // Set by digits on either side of the point, so "5." and ".5" are numbers while "-."
            // is malformed.
            bool digits = false;
            while (j < n && digit(m_text.at(j))) {
                ++j;
                digits = true;
            }
            if (j < n && m_text.at(j) == QLatin1Char('.')) {
                ++j;
                while (j < n && digit(m_text.at(j))) {
                    ++j;
                    digits = true;
                }
            }
            // The exponent is taken only when it has a digit. For "1e+" `j` stays on the "e", and
            // the letter test below then rejects the number.
            if (digits && j < n && (m_text.at(j) == QLatin1Char('e') || m_text.at(j) == QLatin1Char('E'))) {
                qsizetype k = j + 1;
                if (k < n && (m_text.at(k) == QLatin1Char('+') || m_text.at(k) == QLatin1Char('-')))
                    ++k;
                if (k < n && digit(m_text.at(k))) {
                    while (k < n && digit(m_text.at(k)))
                        ++k;
                    j = k;
                }
            }
            if (!digits)
                fail(QStringLiteral("malformed number"), i);
            // Without this, "12abc" would be split into the number 12 and the identifier "abc",
            // and the error would point at the wrong place.
            if (j < n && identPart(m_text.at(j)))
                fail(QStringLiteral("malformed number"), i);
            bool ok = false;
            m_token.number = m_text.mid(i, j - i).toDouble(&ok);
            // Rejects values beyond the range of a double, such as 1e999, so a node's number is
            // always finite.
            if (!ok || !std::isfinite(m_token.number))
                fail(QStringLiteral("malformed number"), i);
            m_token.kind = Token::Number;
            m_end = j;
            return;
        }
        if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
            m_token.kind = c == QLatin1Char('(') ? Token::LParen : Token::RParen;
            m_end = i + 1;
            return;
        }
        if (c == QLatin1Char('=') || c == QLatin1Char('<') || c == QLatin1Char('>')) {
            // The longest operator wins: "<=" is one token, not "<" followed by "=". There is no
            // "==", which gives two "=" tokens and fails in comparison().
            qsizetype j = i + 1;
            if (j < n && c == QLatin1Char('<') && (m_text.at(j) == QLatin1Char('>') || m_text.at(j) == QLatin1Char('=')))
                ++j;
            else if (j < n && c == QLatin1Char('>') && m_text.at(j) == QLatin1Char('='))
                ++j;
            m_token.kind = Token::Op;
            m_token.text = m_text.mid(i, j - i);
            m_end = j;
            return;
        }
        fail(QStringLiteral("unexpected character \"%1\"").arg(c), i);
    }

    // Appends a node and returns its index. Nodes refer to each other by index because the vector
    // may move its elements as it grows. Children are added before their parent.
    int add(Filter::Node node)
    {
        m_out.m_nodes.push_back(std::move(node));
        return int(m_out.m_nodes.size() - 1);
    }

    // A single term is returned as it is, without an Or node around it. "A = 1 OR B = 2 OR C = 3"
    // gives one Or node with three children, not a nested pair; the loop adds no depth.
    int expression(int depth)
    {
        const int first = term(depth);
        if (m_token.kind != Token::Or)
            return first;
        Filter::Node node;
        node.kind = Filter::Node::Or;
        node.children.push_back(first);
        while (m_token.kind == Token::Or) {
            advance();
            node.children.push_back(term(depth));
        }
        return add(std::move(node));
    }

    // AND binds tighter than OR because expression() collects whole terms. "A = 1 OR B = 2 AND C =
    // 3" gives comparisons 0 to 2, And{1, 2} as node 3 and Or{0, 3} as node 4.
    int term(int depth)
    {
        const int first = factor(depth);
        if (m_token.kind != Token::And)
            return first;
        Filter::Node node;
        node.kind = Filter::Node::And;
        node.children.push_back(first);
        while (m_token.kind == Token::And) {
            advance();
            node.children.push_back(factor(depth));
        }
        return add(std::move(node));
    }

    int factor(int depth)
    {
        // Every parenthesis and every NOT passes depth + 1, so 63 of them around a comparison are
        // accepted and the 64th fails. The bound also limits how deep eval() recurses later.
        if (depth >= MaxDepth)
            fail(QStringLiteral("nested too deeply"), m_token.pos);
        if (m_token.kind == Token::Not) {
            advance();
            Filter::Node node;
            node.kind = Filter::Node::Not;
            // NOT takes only the next factor: "NOT A = 1 AND B = 2" negates the first comparison
            // alone.
            node.children.push_back(factor(depth + 1));
            return add(std::move(node));
        }
        if (m_token.kind == Token::LParen) {
            // Remembered because the following advance() overwrites the token, and the message
            // names both the opening parenthesis and the place where the closing one was expected.
            const qsizetype open = m_token.pos;
            advance();
            const int inner = expression(depth + 1);
            if (m_token.kind != Token::RParen)
                fail(QStringLiteral("\"(\" at position %1 not closed; found %2")
                         .arg(open + 1)
                         .arg(tokenText()),
                     m_token.pos);
            advance();
            // Parentheses leave no node of their own, so "(A = 'x')" compiles to the same tree as
            // the bare comparison and can still be a key filter.
            return inner;
        }
        return comparison();
    }

    int comparison()
    {
        if (m_token.kind != Token::Ident)
            fail(QStringLiteral("expected a field name, found %1").arg(tokenText()), m_token.pos);
        const QString name = m_token.text;
        const qsizetype namePos = m_token.pos;
        // Makes field names independent of letter case; `name` keeps the typed spelling for the
        // message.
        const auto found = m_fields.constFind(name.toUpper());
        if (found == m_fields.constEnd())
            fail(QStringLiteral("unknown field %1").arg(name), namePos);
        const int field = found.value();
        const FieldDef &def = m_defs.at(field);
        advance();

        if (m_token.kind != Token::Op)
            fail(QStringLiteral("expected a comparison after %1, found %2").arg(name, tokenText()),
                 m_token.pos);
        Filter::Node node;
        const QString op = m_token.text;
        // advance() produces just six operator texts, so the final else can only be ">=".
        if (op == QLatin1String("="))
            node.op = Filter::Op::Eq;
        else if (op == QLatin1String("<>"))
            node.op = Filter::Op::Ne;
        else if (op == QLatin1String("<"))
            node.op = Filter::Op::Lt;
        else if (op == QLatin1String("<="))
            node.op = Filter::Op::Le;
        else if (op == QLatin1String(">"))
            node.op = Filter::Op::Gt;
        else
            node.op = Filter::Op::Ge;
        advance();

        node.field = field;
        // The literal must suit the field: quoted text for text fields, a number for all other
        // kinds. eval() relies on this when it picks the text or the number column by node kind.
        if (m_token.kind == Token::Text) {
            if (def.kind != FieldKind::Text)
                fail(QStringLiteral("field %1 is a %2 and cannot be compared with a text")
                         .arg(def.name, kindName(def.kind)),
                     m_token.pos);
            node.kind = Filter::Node::CompareText;
            // Stored as UTF-8 so that eval() can compare the bytes with a cell without converting
            // either for each row.
            node.text = m_token.text.toUtf8();
        } else if (m_token.kind == Token::Number) {
            if (def.kind == FieldKind::Text)
                fail(QStringLiteral("field %1 is a text and cannot be compared with a number; quote the value")
                         .arg(def.name),
                     m_token.pos);
            node.kind = Filter::Node::CompareNumber;
            node.number = m_token.number;
        } else {
            fail(QStringLiteral("expected a quoted text or a number, found %1").arg(tokenText()),
                 m_token.pos);
        }
        advance();
        return add(std::move(node));
    }

    const QString &m_text;
    const QList<FieldDef> &m_defs;
    const QHash<QString, int> &m_fields;
    Filter &m_out;
    Token m_token;
    // Just past the current token, and thus where the next advance() starts.
    qsizetype m_end = 0;
};

namespace {

// Turns a three-way result into the answer for `op`. Only the sign of `c` counts, not its size.
bool compareResult(int c, Filter::Op op)
{
    switch (op) {
    case Filter::Op::Eq: return c == 0;
    case Filter::Op::Ne: return c != 0;
    case Filter::Op::Lt: return c < 0;
    case Filter::Op::Le: return c <= 0;
    case Filter::Op::Gt: return c > 0;
    case Filter::Op::Ge: return c >= 0;
    }
    return false;
}

// Derives the index key, or nothing when the filter has to be tested row by row. Accepted are a
// lone text equality and an And whose direct children are all text equalities; an And nested in
// parentheses is not flattened, so it gives no key.
std::optional<FilterKey> keyOf(const Filter &filter, const std::vector<Filter::Node> &nodes, int root)
{
    if (root < 0)
        return std::nullopt;
    std::vector<int> leaves;
    const Filter::Node &top = nodes[size_t(root)];
    if (top.kind == Filter::Node::And)
        leaves = top.children;
    else
        leaves.push_back(root);
    std::vector<std::pair<int, QByteArray>> parts;
    for (const int leaf : leaves) {
        const Filter::Node &n = nodes[size_t(leaf)];
        if (n.kind != Filter::Node::CompareText || n.op != Filter::Op::Eq)
            return std::nullopt;
        parts.emplace_back(n.field, n.text);
    }
    // Gives the ascending field order FilterKey promises and puts equal fields side by side, so
    // the loop below need only look at the previous part.
    std::sort(parts.begin(), parts.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    FilterKey key;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 && parts[i].first == parts[i - 1].first)
            return std::nullopt; // the same field twice: left to the scan
        key.fields.push_back(parts[i].first);
        key.values.push_back(parts[i].second);
    }
    Q_UNUSED(filter);
    return key;
}

} // namespace

std::unique_ptr<Filter> Filter::compile(const QString &text, const QList<FieldDef> &defs,
                                        const QHash<QString, int> &fields)
{
    auto filter = std::make_unique<Filter>();
    if (!FilterParser::keyForm(text, defs, fields, *filter))
        FilterParser(text, defs, fields, *filter).parse();
    // Done for both ways of reading, so a text with other spacing can have a key as well. It has
    // no heads, however, and rebind() declines it.
    filter->m_key = keyOf(*filter, filter->m_nodes, filter->m_root);
    if (!filter->m_heads.empty()) {
        filter->m_keySlot.assign(filter->m_heads.size(), -1);
        if (filter->m_key) {
            const std::vector<int> &keyFields = filter->m_key->fields;
            // The key is sorted by field, the heads follow the text. For "B = 'y' AND A = 'x'"
            // with A as field 0 and B as field 1, the slots are {1, 0}. The search always
            // succeeds, as the key was built from these same nodes.
            for (size_t k = 0; k < filter->m_heads.size(); ++k) {
                const auto at = std::find(keyFields.begin(), keyFields.end(), filter->m_nodes[k].field);
                filter->m_keySlot[k] = int(at - keyFields.begin());
            }
        }
    }
    return filter;
}

namespace {

// `value` as UTF-8, each doubled quote taken as one, into `out` (whose
// buffer is reused when it is not shared): what keyForm's reading gives.
void unquotedUtf8(QStringView value, bool doubled, QByteArray &out)
{
    // Enough for the plain ASCII case, where a character becomes one byte and a doubled quote
    // shrinks; the final resize cuts off the rest.
    out.resize(value.size());
    char *to = out.data();
    const QChar *from = value.data();
    const qsizetype n = value.size();
    qsizetype written = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = from[i].unicode();
        if (u >= 0x80) { // not plain ASCII: the general conversion
            QString text = value.toString();
            if (doubled)
                text.replace(QStringLiteral("''"), QStringLiteral("'"));
            // Converts the whole value afresh, so the bytes already written are dropped.
            out = text.toUtf8();
            return;
        }
        // Skips the first quote of a pair and lets the second be written: "it''s" becomes the four
        // bytes of "it's".
        if (doubled && u == u'\'' && i + 1 < n && from[i + 1] == u'\'')
            ++i;
        to[written++] = char(u);
    }
    out.resize(written);
}

} // namespace

bool Filter::rebind(const QString &text)
{
    // Empty for a filter that came from parse(), which has no heads to compare with.
    if (m_heads.empty())
        return false;
    // Checked whole before anything changes: a text of another form leaves
    // the filter as it was.
    struct Span
    {
        // Half-open range of the raw value between its quotes. "F = 'it''s'" has begin 5, end 10
        // and `doubled` set, the pair of quotes still being inside.
        qsizetype begin;
        qsizetype end;
        bool doubled;
    };
    // Lets the spans live in a fixed array without allocating. A filter with more comparisons is
    // declined here and has to be compiled again.
    constexpr size_t MaxParts = 8;
    if (m_heads.size() > MaxParts)
        return false;
    Span spans[MaxParts];
    const QChar *c = text.constData();
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (size_t k = 0; k < m_heads.size(); ++k) {
        const QString &head = m_heads[k];
        // The head must match character for character, so another field, order, spacing or letter
        // case declines.
        if (n - i < head.size() || QStringView(c + i, head.size()) != head)
            return false;
        i += head.size();
        Span &span = spans[k];
        span.begin = i;
        span.doubled = false;
        for (;;) {
            const qsizetype quote = text.indexOf(u'\'', i);
            if (quote < 0)
                return false;
            if (quote + 1 < n && c[quote + 1] == u'\'') {
                span.doubled = true;
                i = quote + 2;
                continue;
            }
            span.end = quote;
            i = quote + 1;
            break;
        }
    }
    // Text left behind the last value, for example one more comparison, means another form.
    if (i != n)
        return false;
    for (size_t k = 0; k < m_heads.size(); ++k) {
        const int slot = m_keySlot[k];
        if (slot >= 0)
            m_key->values[size_t(slot)] = QByteArray(); // unshared, the node's buffer is reused
        QByteArray &value = m_nodes[k].text;
        unquotedUtf8(QStringView(c + spans[k].begin, spans[k].end - spans[k].begin), spans[k].doubled,
                     value);
        // Node and key must hold the same value: eval() reads the one, callers of key() the other.
        // With a repeated field there is no key, the slot is -1 and only the node changes.
        if (slot >= 0)
            m_key->values[size_t(slot)] = value;
    }
    return true;
}

// Evaluates the subtree at `index` for one row. And and Or stop at the first child that decides
// the result; a negative index is the empty filter and passes every row.
bool Filter::eval(int index, const Table &table, RowId row) const
{
    if (index < 0)
        return true;
    const Node &n = m_nodes[size_t(index)];
    switch (n.kind) {
    case Node::And:
        for (const int c : n.children) {
            if (!eval(c, table, row))
                return false;
        }
        return true;
    case Node::Or:
        for (const int c : n.children) {
            if (eval(c, table, row))
                return true;
        }
        return false;
    case Node::Not:
        return !eval(n.children.front(), table, row);
    case Node::CompareText: {
        const TextRef cell = table.text(n.field).get(row);
        if (n.op == Op::Eq || n.op == Op::Ne) {
            // Equal texts have equal UTF-8 bytes, so sizes and bytes settle it without
            // compareText(). The size test keeps memcmp away from an empty cell's pointer.
            const bool equal = cell.size == n.text.size()
                && (cell.size == 0 || std::memcmp(cell.data, n.text.constData(), size_t(cell.size)) == 0);
            return equal == (n.op == Op::Eq);
        }
        // Ordering cannot use memcmp: UTF-8 bytes put characters above U+FFFF after U+E000 to
        // U+FFFF, while UTF-16 code units, the order promised in the header, put them before.
        const TextRef literal{n.text.constData(), n.text.size(), false};
        return compareResult(compareText(cell, literal), n.op);
    }
    case Node::CompareNumber: {
        const double v = table.number(n.field).get(row);
        // With NaN both tests below are false, which would give 0 and count as equal. Instead NaN
        // satisfies "<>" alone.
        if (std::isnan(v))
            return n.op == Op::Ne;
        return compareResult(v < n.number ? -1 : (v > n.number ? 1 : 0), n.op);
    }
    }
    return false;
}

} // namespace records::internal
