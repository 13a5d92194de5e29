// The fixed words the books are kept in: stored in rows, compared by the rules, shown as they
// are. Each is spelled here once.
#pragma once

namespace hv::vocab {

// An order's settlement status.
inline constexpr const char* kUnsettled = "未结款";
inline constexpr const char* kPartlyPaid = "部分回款";
inline constexpr const char* kSettled = "已结清";
inline constexpr const char* kInvoicedUnpaid = "已开票未回款";

// An order's invoice status and a payment's invoice flag share these two words.
inline constexpr const char* kNotInvoiced = "未开票";
inline constexpr const char* kInvoiced = "已开票";

// The payment method a payment without one gets.
inline constexpr const char* kDefaultPayMethod = "微信";

// A payment's kind. A deposit is taken up front; older payments, and any saved without a kind,
// are "其他". The deposit received on an order is the sum of its deposits.
inline constexpr const char* kDepositKind = "定金";
inline constexpr const char* kProgressKind = "进度款";
inline constexpr const char* kFinalKind = "尾款";
inline constexpr const char* kOtherKind = "其他";
inline constexpr const char* kPaymentKinds[] = {kDepositKind, kProgressKind, kFinalKind, kOtherKind};

// A list filter's "any value".
inline constexpr const char* kAll = "全部";

// Expense types: purchases are the overview's material expense, the rest other expense.
inline constexpr const char* kMaterialPurchase = "物料采购";
inline constexpr const char* kDefaultExpenseType = "杂费";

// A salary sheet's pay status before it is paid.
inline constexpr const char* kNotPaidOut = "未发放";

// Account roles: exactly "admin" administers, every other role is an ordinary operator.
inline constexpr const char* kAdminRole = "admin";
inline constexpr const char* kUserRole = "user";

}  // namespace hv::vocab
