// How every export button answers: the saved path on success, nothing when the user cancelled the
// file dialog, otherwise the reason.
import { showToast } from './api.js'

const CANCELLED = '已取消导出'

export async function runExport(call) {
  try {
    const res = await call()
    if (res?.ok) showToast('已导出：' + (res.path || ''))
    else if (res?.message !== CANCELLED) showToast(res?.message || '导出失败', 'error')
  } catch (e) {
    showToast(e?.message || '导出失败', 'error')
  }
}
