import { describe, expect, it } from 'vitest'
import { autoBackupToSave, autoBackupWarning, fileSize } from '../../frontend/src/autoBackups.js'

describe('fileSize', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [155648, '152.0 KB'],
    [1024 * 1024 * 3.25, '3.3 MB'],
    [1024 ** 3 * 1.5, '1.50 GB'],
    [-1, '—'],
    ['abc', '—'],
    [null, '0 B'],
  ])('%s bytes read as %s', (bytes, text) => {
    expect(fileSize(bytes)).toBe(text)
  })
})

describe('autoBackupToSave', () => {
  it.each([
    [{ enabled: true, folder: '/x', keep: '5' }, { enabled: true, folder: '/x', keep: 5 }],
    [{ enabled: false, folder: '', keep: '' }, { enabled: false, folder: '', keep: 30 }],
    [{ enabled: 1, folder: undefined, keep: 'abc' }, { enabled: true, folder: '', keep: 30 }],
    // Out-of-range counts go to the backend, which answers with its message.
    [{ enabled: true, folder: '', keep: '0' }, { enabled: true, folder: '', keep: 0 }],
    [{ enabled: true, folder: '', keep: 7.9 }, { enabled: true, folder: '', keep: 7 }],
  ])('%j is sent as %j', (form, sent) => {
    expect(autoBackupToSave(form)).toEqual(sent)
  })
})

describe('autoBackupWarning', () => {
  it('is empty while the last automatic backup succeeded', () => {
    expect(autoBackupWarning({ enabled: true, error: '', errorAt: '' })).toBe('')
    expect(autoBackupWarning(null)).toBe('')
  })
  it('names the failure and its time', () => {
    expect(autoBackupWarning({ error: '设备上没有空间', errorAt: '2025-03-07 09:00:00' })).toBe(
      '自动备份失败（2025-03-07 09:00:00）：设备上没有空间。请管理员到“系统设置 · 数据备份”检查备份目录。',
    )
  })
})
