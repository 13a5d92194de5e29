// How a button that writes a file through the save dialog answers: the saved path on success,
// nothing when the user cancelled the dialog, otherwise the reason.
import { showToast } from './api.js'

const EXPORT = { done: '已导出：', cancelled: '已取消导出', failed: '导出失败' }
export const BACKUP = { done: '备份成功：', cancelled: '已取消备份', failed: '备份失败' }

export async function runFileSave(call, words) {
  try {
    const res = await call()
    if (res?.ok) showToast(words.done + (res.path || ''))
    else if (res?.message !== words.cancelled) showToast(res?.message || words.failed, 'error')
  } catch (e) {
    showToast(e?.message || words.failed, 'error')
  }
}

export const runExport = (call) => runFileSave(call, EXPORT)
