// Production on a held connection: the stage list and the approval rule as stored, an order's
// stage history, proofs and attachments, and the board's reading. REQUIRES (every function): the
// connection is held.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "models/production_records.h"
#include "store/database.h"

namespace hv {

// The stage list a new data folder starts with; the last one finishes an order.
const std::vector<std::string>& defaultStages();
// The stored list, or the default one while none (or none readable) is stored.
std::vector<std::string> readStages(Conn& c);
bool readProofRequired(Conn& c);

// The stage from which the customer's approval is needed under the rule: "制作", else the one
// after "待客户确认"; -1 when the list has neither.
int gatedStageIndex(const std::vector<std::string>& stages);
int stageIndex(const std::vector<std::string>& stages, const std::string& stage);

// The order's number and stage; nullopt when there is no such order.
struct OrderStageRow {
    std::string orderNo, stage;
};
Result<std::optional<OrderStageRow>> readOrderStage(Conn& c, int64_t orderId);

// Sets the order's stage and adds the history row. REQUIRES: a transaction is open.
Result<void> moveOrderStage(Conn& c, int64_t orderId, const std::string& stage, const std::string& note,
                            const std::string& who, const std::string& now);
// Only the history row (a new order's first stage). REQUIRES: a transaction is open.
Result<void> addStageEntry(Conn& c, int64_t orderId, const std::string& stage, const std::string& note,
                           const std::string& who, const std::string& now);
Result<std::vector<StageEntry>> listStageEntries(Conn& c, int64_t orderId);
Result<int64_t> countOrdersAtStage(Conn& c, const std::string& stage);

Result<bool> hasProof(Conn& c, int64_t orderId);
Result<std::vector<ProofConfirmation>> listProofs(Conn& c, int64_t orderId);

Result<std::vector<OrderAttachment>> listAttachments(Conn& c, int64_t orderId);
Result<std::optional<OrderAttachment>> readAttachmentRow(Conn& c, int64_t id);
// The file names of an order's attachments (to remove once its deletion committed).
Result<std::vector<std::string>> attachmentFilesOf(Conn& c, int64_t orderId);
// Deletes the order's history, proofs and attachment rows. REQUIRES: a transaction is open.
Result<void> deleteProductionRows(Conn& c, int64_t orderId);

// The board: one column per stage in `boardStages`, each with its count and first cards.
Result<ProductionBoard> readBoard(Conn& c, const std::vector<std::string>& boardStages, const BoardFilter& f,
                                  const std::string& today);

// Removes plain file names from the attachments folder; failures are ignored (the rows are gone).
void removeAttachmentFiles(const std::string& dir, const std::vector<std::string>& names);

}  // namespace hv
