// The records of production: the stage list and the approval rule, an order's stage history, its
// proofs and site photos, the customer's approvals, and the workshop board.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "models/records.h"

namespace hv {

// A stage renamed while saving the list: orders standing at `from` then stand at `to`.
struct StageRename {
    std::string from, to;
};

// The stages in their order (the last one finishes an order) and whether an order may only be
// moved to "制作" or later once the customer approved its proof. On saving, `renames` tells
// which new names replace old ones; reading answers it empty.
struct ProductionSettings {
    std::vector<std::string> stages;
    bool proofRequired = false;
    std::vector<StageRename> renames;
};

struct StageEntry {
    int64_t id = 0;
    int64_t orderId = 0;
    std::string stage, note, operator_, createdAt;
};

struct OrderAttachment {
    int64_t id = 0;
    int64_t orderId = 0;
    std::string kind, fileName, originalName;
    std::string url;  // where the window (and the harness) serves the file
    bool image = false;
    std::string createdBy, createdAt;
};

struct ProofInput {
    std::string by, note;
};

struct ProofConfirmation {
    int64_t id = 0;
    int64_t orderId = 0;
    std::string confirmedBy, note, createdBy, createdAt;
};

// designer / installer: exact names ("" = any); keyword: number, project or customer.
struct BoardFilter {
    std::string designer, installer, keyword;
};

struct BoardCard {
    int64_t id = 0;
    std::string orderNo, customerName, projectName, dueDate, designer, installer, installDate, stage;
    bool overdue = false;
};

// One stage's column: how many orders stand there under the filter, and the first of them
// (earliest due date first, orders without one last).
struct BoardColumn {
    std::string stage;
    int64_t count = 0;
    std::vector<BoardCard> cards;
};

struct ProductionBoard {
    std::vector<std::string> stages;  // every stage, the finishing one last
    std::vector<BoardColumn> columns;
    std::vector<std::string> designers, installers;
    bool proofRequired = false;
};

}  // namespace hv

HV_RECORD(hv::StageRename, from, to)
HV_RECORD(hv::ProductionSettings, stages, proofRequired, renames)
HV_RECORD(hv::OrderAttachment, id, orderId, kind, fileName, originalName, url, image, createdBy, createdAt)
HV_RECORD(hv::ProofInput, by, note)
HV_RECORD(hv::ProofConfirmation, id, orderId, confirmedBy, note, createdBy, createdAt)
HV_RECORD(hv::BoardFilter, designer, installer, keyword)
HV_RECORD(hv::BoardCard, id, orderNo, customerName, projectName, dueDate, designer, installer, installDate, stage, overdue)
HV_RECORD(hv::BoardColumn, stage, count, cards)
HV_RECORD(hv::ProductionBoard, stages, columns, designers, installers, proofRequired)

template <>
struct hv::RecordTraits<hv::StageEntry> {
    static constexpr bool isRecord = true;
    template <class F>
    static void visit(hv::StageEntry& v, F&& f) {
        f("id", v.id);
        f("orderId", v.orderId);
        f("stage", v.stage);
        f("note", v.note);
        f("operator", v.operator_);
        f("createdAt", v.createdAt);
    }
};
