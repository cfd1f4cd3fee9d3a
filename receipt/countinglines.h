#pragma once

#include "records/decimal.h"
#include "records/packet.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

// What the clerk counted otherwise than sent, per item of the invoice list:
// at most one line per reason and item, each a quantity in thousandths and
// an optional note. An item with no line is received as sent.
//
// The rules of one item's lines are kept here, so the window refuses a bad
// line before anything is sent: short plus damaged at most what was sent, an
// over line alone on its item, a quantity above zero within 15 digits, a
// note of at most NoteSize characters without control characters. The
// server checks the same again (and the item's value, which needs its
// price); these words are the clerk's.
//
// The set only holds lines; which items may have them (those of a marked
// invoice) is the window's rule. Every change emits changed() once.
class CountingLines : public QObject
{
    Q_OBJECT

public:
    // IDMOTIVO "F" Falta (sent, not arrived), "A" Avaria (arrived damaged),
    // "S" Sobra (arrived beyond what was sent). Lines of an item are kept and
    // sent in this order.
    enum class Reason { Short, Damaged, Over };
    static constexpr int NoteSize = 200;

    // An item of the list by its key: CDFILIAL, NRLANCTONF, NRSEQITPROD,
    // compared exactly.
    struct Item
    {
        QString branch, entry, sequence;
        friend bool operator==(const Item &, const Item &) = default;
        friend bool operator<(const Item &a, const Item &b)
        {
            return std::tie(a.branch, a.entry, a.sequence)
                   < std::tie(b.branch, b.entry, b.sequence);
        }
    };

    struct Line
    {
        Reason reason = Reason::Short;
        records::Quantity quantity;
        QString note; // empty: none
        friend bool operator==(const Line &, const Line &) = default;
    };

    // The three reasons in order, as the dialog offers them.
    static const std::array<Reason, 3> &reasons();
    // "F", "A", "S".
    static QString code(Reason reason);
    // The reason of a code; nothing for any other text (compared exactly).
    static std::optional<Reason> reasonOf(const QString &code);
    // "Falta", "Avaria", "Sobra".
    static QString name(Reason reason);
    // "3,000 a menos (Falta)", "1,500 com avaria (Avaria)", "2,000 a mais
    // (Sobra)": a line in the clerk's words, the quantity as the item grid
    // shows it.
    static QString describe(Reason reason, records::Quantity quantity);
    // The quantity as the item grid shows it ("#,##0.000", the client's
    // locale): "1.234,500".
    static QString quantityText(records::Quantity quantity);
    // A quantity the clerk typed, as the grid shows it or without group
    // separators ("1.234,5", "1234,500", "3"), at most three decimals;
    // group separators only every three digits.
    // Nothing with *why saying what is wrong (empty, not a number, negative,
    // too many decimals, more than 15 digits); zero is a quantity here and
    // refused by check().
    static std::optional<records::Quantity> quantityFromText(const QString &text, QString *why);

    explicit CountingLines(QObject *parent = nullptr);
    CountingLines(const CountingLines &) = delete;
    CountingLines &operator=(const CountingLines &) = delete;

    // Why `line` cannot be the item's line of its reason, `sent` being the
    // item's quantity on the invoice (its line of the same reason, if any,
    // is the one replaced); empty when it can.
    QString check(const Item &item, records::Quantity sent, const Line &line) const;
    // Adds the item's line of line.reason or replaces it. False with *why
    // (check()'s words) when the line breaks a rule; nothing changes then.
    bool setLine(const Item &item, records::Quantity sent, const Line &line, QString *why);
    // Removes the item's line of `reason`; false when it had none.
    bool removeLine(const Item &item, Reason reason);
    // Removes every line of the item; false when it had none.
    bool removeItem(const Item &item);
    // Removes every line of an invoice; how many lines went.
    int removeInvoice(const QString &branch, const QString &entry);
    // Removes everything (the list the lines belong to is gone).
    void clear();

    // The item's line of `reason`, if any.
    std::optional<Line> line(const Item &item, Reason reason) const;
    // The item's lines in reason order; empty when it has none.
    QList<Line> linesOf(const Item &item) const;
    bool hasLines(const Item &item) const;
    bool hasInvoiceLines(const QString &branch, const QString &entry) const;
    // Items with at least one line, ordered by key.
    QList<Item> items() const;
    // How many items have lines, and how many lines there are in all.
    int itemCount() const;
    int lineCount() const;
    bool isEmpty() const;

    // The lines of the given invoices (branch, entry) in layout
    // cdsDivergencia, ordered by item key and then reason, as
    // GeraEntradaConferida takes them; a line without a note sends an
    // empty text.
    // Invoices without lines add no row.
    records::Packet packet(const QList<std::pair<QString, QString>> &invoices) const;

signals:
    void changed();

private:
    using Lines = std::array<std::optional<Line>, 3>;
    std::map<Item, Lines> m_items; // no entry without a line
};
