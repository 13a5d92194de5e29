// The settings rows the program reads, each with the value that answers while the row is
// missing. The seeded ones are written on every start when absent.
#pragma once
#include <array>

namespace hv {

struct SettingKey {
    const char* key;
    const char* fallback;
};

inline constexpr SettingKey kReminderDaysKey{"reminder_days", "7"};
inline constexpr SettingKey kLogRetentionKey{"log_retention_months", "3"};
// Remembered choices, JSON arrays of texts in first-remembered order.
inline constexpr SettingKey kOrderTypesKey{"order_types", ""};
inline constexpr SettingKey kMaterialCategoriesKey{"material_categories", ""};

// Automatic backups: on unless "0"; "" means the default folder; copies kept; the last failure
// and when it happened ("" after a success).
inline constexpr SettingKey kAutoBackupEnabledKey{"auto_backup_enabled", "1"};
inline constexpr SettingKey kAutoBackupDirKey{"auto_backup_dir", ""};
inline constexpr SettingKey kAutoBackupKeepKey{"auto_backup_keep", "30"};
inline constexpr SettingKey kAutoBackupErrorKey{"auto_backup_error", ""};
inline constexpr SettingKey kAutoBackupErrorAtKey{"auto_backup_error_at", ""};

// The letterhead of the printed documents ("" until set; image paths are copies in the data
// folder), the quotation's validity in days and its terms.
inline constexpr SettingKey kCompanyNameKey{"company_name", ""};
inline constexpr SettingKey kCompanyAddressKey{"company_address", ""};
inline constexpr SettingKey kCompanyPhoneKey{"company_phone", ""};
inline constexpr SettingKey kCompanyBankNameKey{"company_bank_name", ""};
inline constexpr SettingKey kCompanyBankAccountKey{"company_bank_account", ""};
inline constexpr SettingKey kCompanyTaxNumberKey{"company_tax_number", ""};
inline constexpr SettingKey kCompanyLogoKey{"company_logo_path", ""};
inline constexpr SettingKey kCompanySealKey{"company_seal_path", ""};
inline constexpr SettingKey kQuoteValidityDaysKey{"quote_validity_days", "15"};
inline constexpr SettingKey kQuoteTermsKey{"quote_terms", ""};
// Pricing: the three price-level names (a JSON array of texts; missing or empty entries read as
// the defaults) and the margin, in percent of the quote, below which saving an order asks first.
inline constexpr SettingKey kPriceLevelNamesKey{"price_level_names", ""};
inline constexpr SettingKey kMarginWarnKey{"margin_warn", "20"};

// The receivables aging's bucket edges in days, three rising numbers "a,b,c".
inline constexpr SettingKey kAgingEdgesKey{"aging_edges", "30,60,90"};

// Production: the stage list as a JSON array of texts ("" means the default list, whose last
// stage is the finishing one), and whether making needs the customer's approval of the proof ("1").
inline constexpr SettingKey kProductionStagesKey{"production_stages", ""};
inline constexpr SettingKey kProofRequiredKey{"proof_before_making", "0"};

inline constexpr std::array kSeededSettings = {kReminderDaysKey, kLogRetentionKey};

}  // namespace hv
