import { describe, expect, it } from 'vitest'
import { accountFormError, passwordFormError, retentionError, settingsToSave } from '../../frontend/src/settingsForms.js'

describe('accountFormError', () => {
  it.each([
    [{ id: 0, username: '', password: 'secret1' }, '请填写用户名'],
    [{ id: 3, username: '   ', password: '' }, '请填写用户名'],
    [{ id: 0, username: 'wang', password: '' }, '新账号密码至少 6 位'],
    [{ id: 0, username: 'wang', password: '12345' }, '新账号密码至少 6 位'],
    [{ id: 0, username: 'wang', password: '123456' }, ''],
    [{ id: 0, username: 'wang', password: '六个汉字密码' }, ''],
    // Editing keeps the old password when the box is left empty.
    [{ id: 3, username: 'wang', password: '' }, ''],
  ])('%j → %j', (form, message) => {
    expect(accountFormError(form)).toBe(message)
  })
})

describe('passwordFormError', () => {
  it.each([
    [{ oldPassword: '', newPassword: 'abc', confirm: 'zzz' }, '请填写原密码和新密码'],
    [{ oldPassword: 'old', newPassword: '', confirm: '' }, '请填写原密码和新密码'],
    [{ oldPassword: 'old', newPassword: '12345', confirm: '99999' }, '新密码至少 6 位'],
    [{ oldPassword: 'old', newPassword: '123456', confirm: '123457' }, '两次输入的新密码不一致'],
    [{ oldPassword: 'old', newPassword: ' 12345', confirm: ' 12345' }, ''],
    [{ oldPassword: 'old', newPassword: '123456', confirm: '123456' }, ''],
  ])('%j → %j', (form, message) => {
    expect(passwordFormError(form)).toBe(message)
  })
})

describe('settingsToSave', () => {
  it.each([
    [7, 3, { reminderDays: 7, logRetentionMonths: 3 }],
    ['', '', { reminderDays: 0, logRetentionMonths: 3 }],
    [0, 0, { reminderDays: 0, logRetentionMonths: 3 }],
    ['14', '12', { reminderDays: 14, logRetentionMonths: 12 }],
    [91, 40, { reminderDays: 91, logRetentionMonths: 40 }],
    [2.7, 'x', { reminderDays: 2, logRetentionMonths: 3 }],
  ])('(%j, %j) → %j', (days, months, expected) => {
    expect(settingsToSave(days, months)).toEqual(expected)
  })
})

describe('retentionError', () => {
  it.each([
    [36, ''],
    ['37', '日志保留月数最多 36 个月'],
    [120, '日志保留月数最多 36 个月'],
    ['', ''],
    [1, ''],
  ])('%j months answers %j', (months, message) => {
    expect(retentionError(months)).toBe(message)
  })
})
