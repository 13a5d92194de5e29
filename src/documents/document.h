// The content of one printed document, laid out by the renderer and answered to the page as a
// record: letterhead, header fields, one table, totals, closing texts and signature lines. The
// statement adds its balances, dated entries and aging. Members are named like their JSON keys.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/json_record.h"

namespace hv {

// The firm's own details printed at the head of every document. Image paths are copies in the
// data folder ("" when none was chosen).
struct Letterhead {
    std::string companyName, address, phone, bankName, bankAccount, taxNumber, logoPath, sealPath;
};

struct DocField {
    std::string label, value;
};

// width: a share of the table's width; align: "left", "center" or "right".
struct DocColumn {
    std::string title;
    double width = 1;
    std::string align = "left";
};

// One dated line of the statement: an order (debit) or a payment (credit), and the balance after it.
struct StatementEntry {
    std::string date, kind, orderNo, text;
    double debit = 0, credit = 0, balance = 0;
};

struct AgingBucket {
    std::string label;
    double amount = 0;
};

struct StatementSummary {
    std::string from, to;
    double openingBalance = 0, totalDebit = 0, totalCredit = 0, closingBalance = 0;
    std::vector<StatementEntry> entries;
    std::vector<AgingBucket> aging;
};

struct Document {
    std::string kind, title, number, date;
    Letterhead letterhead;
    std::vector<DocField> fields;
    std::vector<DocColumn> columns;
    std::vector<std::vector<std::string>> rows;
    std::vector<DocField> totals;
    double amount = 0;
    std::string amountInWords, terms, remark;
    std::vector<std::string> signatures;  // one signature line per party, in order
    bool seal = false;                    // the seal goes over the first signature line
    bool counterfoil = false;             // a cut line and a stub copy of the fields below the body
    std::vector<std::string> images;      // pictures printed after the body (design proofs)
    std::optional<StatementSummary> statement;
    std::string customerName;  // for the default file name
};

// The arguments of the document operations; each kind reads the members it needs.
struct DocumentArgs {
    int64_t orderId = 0, customerId = 0, paymentId = 0;
    std::string from, to;
};

// The pages of one document as PNG images (data: URLs), for the preview screen.
struct DocumentPreview {
    Document document;
    std::vector<std::string> pages;
    double pageWidth = 0, pageHeight = 0;  // in millimetres
};

}  // namespace hv

HV_RECORD(hv::Letterhead, companyName, address, phone, bankName, bankAccount, taxNumber, logoPath, sealPath)
HV_RECORD(hv::DocField, label, value)
HV_RECORD(hv::DocColumn, title, width, align)
HV_RECORD(hv::StatementEntry, date, kind, orderNo, text, debit, credit, balance)
HV_RECORD(hv::AgingBucket, label, amount)
HV_RECORD(hv::StatementSummary, from, to, openingBalance, totalDebit, totalCredit, closingBalance, entries, aging)
HV_RECORD(hv::Document, kind, title, number, date, letterhead, fields, columns, rows, totals, amount, amountInWords,
          terms, remark, signatures, seal, counterfoil, images, statement, customerName)
HV_RECORD(hv::DocumentArgs, orderId, customerId, paymentId, from, to)
HV_RECORD(hv::DocumentPreview, document, pages, pageWidth, pageHeight)

namespace hv {

// The letterhead and quotation settings as the settings screen edits them. Image paths are set
// only by picking a file (copied into the data folder) and may be cleared with "".
struct LetterheadSettings {
    std::string companyName, address, phone, bankName, bankAccount, taxNumber, logoPath, sealPath;
    int64_t quoteValidityDays = 15;
    std::string quoteTerms;
};

}  // namespace hv

HV_RECORD(hv::LetterheadSettings, companyName, address, phone, bankName, bankAccount, taxNumber, logoPath, sealPath,
          quoteValidityDays, quoteTerms)
