import { beforeEach, describe, expect, it, vi } from 'vitest'

vi.mock('../../frontend/src/api.js', () => ({ showToast: vi.fn() }))
const { showToast } = await import('../../frontend/src/api.js')
const { runExport } = await import('../../frontend/src/exportAnswer.js')

beforeEach(() => showToast.mockClear())

describe('runExport', () => {
  it.each([
    ['a saved file', async () => ({ ok: true, message: '导出成功', path: '/data/订单清单.xlsx' }), [['已导出：/data/订单清单.xlsx']]],
    ['a refusal', async () => ({ ok: false, message: '请先登录', path: '' }), [['请先登录', 'error']]],
    ['a refusal without text', async () => ({ ok: false, message: '' }), [['导出失败', 'error']]],
    ['a rejected call', async () => Promise.reject(new Error('订单不存在')), [['订单不存在', 'error']]],
    ['a rejected call without text', async () => Promise.reject(new Error('')), [['导出失败', 'error']]],
    ['a cancelled dialog', async () => ({ ok: false, message: '已取消导出', path: '' }), []],
  ])('%s', async (_, call, toasts) => {
    await runExport(call)
    expect(showToast.mock.calls).toEqual(toasts)
  })
})
