// The settings screen's checks before it calls the backend, in the order the user meets them.
// Each answers the message to show, or '' when the form may be sent.
import { numberOrZero } from './numberInput.js'

// Characters as a person counts them (a Chinese character or an emoji is one).
function charCount(text) {
  return Array.from(text ?? '').length
}

export function accountFormError(form) {
  if (!String(form.username ?? '').trim()) return '请填写用户名'
  if (!form.id && charCount(form.password) < 6) return '新账号密码至少 6 位'
  return ''
}

export function passwordFormError({ oldPassword, newPassword, confirm }) {
  if (!oldPassword || !newPassword) return '请填写原密码和新密码'
  if (charCount(newPassword) < 6) return '新密码至少 6 位'
  if (newPassword !== confirm) return '两次输入的新密码不一致'
  return ''
}

// A number field's value as a whole number; 0 for an empty or unreadable entry.
const wholeNumber = (value) => Math.trunc(numberOrZero(value))

// The parameters as SaveSettings takes them: an empty reminder field is 0 days, an empty or zero
// retention field is the default of 3 months.
export function settingsToSave(reminderDays, logRetentionMonths) {
  return {
    reminderDays: wholeNumber(reminderDays),
    logRetentionMonths: wholeNumber(logRetentionMonths) || 3,
  }
}

// The log is kept for at most 36 months; more is refused in the form rather than cut down quietly.
export function retentionError(logRetentionMonths) {
  return wholeNumber(logRetentionMonths) > 36 ? '日志保留月数最多 36 个月' : ''
}
