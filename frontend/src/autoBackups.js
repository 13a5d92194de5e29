// The automatic-backup card's small calculations: the size column and the form as
// SaveAutoBackupSettings takes it.

// Bytes as the list shows them: "512 B", "12.3 KB", "4.5 MB", "1.20 GB".
export function fileSize(bytes) {
  const n = Number(bytes)
  if (!Number.isFinite(n) || n < 0) return '—'
  if (n < 1024) return `${Math.round(n)} B`
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`
  if (n < 1024 * 1024 * 1024) return `${(n / 1024 / 1024).toFixed(1)} MB`
  return `${(n / 1024 / 1024 / 1024).toFixed(2)} GB`
}

// The form as the backend takes it: an empty or unreadable count is the default of 30; the
// folder is sent as typed (the backend trims it and checks it).
export function autoBackupToSave({ enabled, folder, keep }) {
  const n = keep === '' || keep == null ? NaN : Number(keep)
  return {
    enabled: Boolean(enabled),
    folder: String(folder ?? ''),
    keep: Number.isFinite(n) ? Math.trunc(n) : 30,
  }
}

// The dashboard's warning after a failed automatic backup; '' when the last one succeeded.
export function autoBackupWarning(status) {
  if (!status || !status.error) return ''
  const when = status.errorAt ? `（${status.errorAt}）` : ''
  return `自动备份失败${when}：${status.error}。请管理员到“系统设置 · 数据备份”检查备份目录。`
}
