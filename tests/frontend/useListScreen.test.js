import { beforeEach, describe, expect, it, vi } from 'vitest'

vi.mock('../../frontend/src/api.js', () => ({ showToast: vi.fn() }))
const { showToast } = await import('../../frontend/src/api.js')
const { useListScreen } = await import('../../frontend/src/composables/useListScreen.js')

beforeEach(() => showToast.mockClear())

function held() {
  let resolve, reject
  const promise = new Promise((res, rej) => ((resolve = res), (reject = rej)))
  return { promise, resolve, reject }
}

const ROWS = [
  { id: 1, name: '华联超市' },
  { id: 2, name: '星河餐饮' },
]

describe('loading', () => {
  it.each([
    ['a list', ROWS, ROWS],
    ['null', null, []],
    ['something that is not a list', { rows: ROWS }, []],
  ])('%s answered fills the rows with %j', async (_, answer, rows) => {
    const screen = useListScreen({ fetch: async () => answer })
    await screen.load()
    expect(screen.rows.value).toEqual(rows)
  })

  it('a failure toasts the backend text or 加载失败 and keeps the rows shown', async () => {
    let answer = async () => ROWS
    const screen = useListScreen({ fetch: () => answer() })
    await screen.load()
    answer = () => Promise.reject(new Error('数据库未打开'))
    await screen.load()
    answer = () => Promise.reject(new Error(''))
    await screen.load()
    expect(showToast.mock.calls).toEqual([
      ['数据库未打开', 'error'],
      ['加载失败', 'error'],
    ])
    expect(screen.rows.value).toEqual(ROWS)
  })

  it('only the latest load fills the list; an overtaken one neither fills nor complains', async () => {
    const answers = [held(), held(), held()]
    let n = 0
    const screen = useListScreen({ fetch: () => answers[n++].promise })
    const slow = screen.load()
    const failing = screen.load()
    const latest = screen.load()
    answers[2].resolve([ROWS[1]])
    await latest
    answers[0].resolve(ROWS)
    answers[1].reject(new Error('超时'))
    await Promise.all([slow, failing])
    expect(screen.rows.value).toEqual([ROWS[1]])
    expect(showToast).not.toHaveBeenCalled()
  })

  it('the further calls run after the rows are shown, and their failure leaves the rows', async () => {
    const seen = []
    const screen = useListScreen({
      fetch: async () => ROWS,
      afterFetch: async (current) => {
        seen.push([screen.rows.value.length, current()])
        throw new Error('分类读取失败')
      },
    })
    await screen.load()
    expect(seen).toEqual([[2, true]])
    expect(screen.rows.value).toEqual(ROWS)
    expect(showToast.mock.calls).toEqual([['分类读取失败', 'error']])
  })
})

describe('the two-step delete', () => {
  function screenWith(answer = { ok: true, message: '客户已删除' }) {
    const remove = vi.fn(async () => answer)
    const fetch = vi.fn(async () => ROWS)
    const removed = vi.fn(() => expect(fetch).toHaveBeenCalledTimes(0))
    return { remove, fetch, removed, screen: useListScreen({ fetch, remove, removed }) }
  }

  it('calls nothing for a row that was not asked about', async () => {
    const { screen, remove } = screenWith()
    expect(await screen.remove(ROWS[0])).toBeUndefined()
    screen.ask(2)
    await screen.remove(ROWS[0])
    expect(remove).not.toHaveBeenCalled()
    expect(screen.pending.value).toBe(2)
    expect(showToast).not.toHaveBeenCalled()
  })

  it('asking about another row withdraws the first question', async () => {
    const { screen, remove } = screenWith()
    screen.ask(1)
    screen.ask(2)
    await screen.remove(ROWS[0])
    expect(remove).not.toHaveBeenCalled()
    await screen.remove(ROWS[1])
    expect(remove.mock.calls).toEqual([[ROWS[1]]])
  })

  it('the confirmed row is deleted once: the answer is toasted, the hook runs, the list reloads', async () => {
    const { screen, remove, removed, fetch } = screenWith()
    screen.ask(1)
    const first = screen.remove(ROWS[0])
    expect(screen.pending.value).toBe('')
    await screen.remove(ROWS[0])
    await first
    expect(remove).toHaveBeenCalledTimes(1)
    expect(showToast.mock.calls).toEqual([['客户已删除', 'success']])
    expect(removed).toHaveBeenCalledTimes(1)
    expect(fetch).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['a refusal', async () => ({ ok: false, message: '该客户下还有订单，不能删除' }), '该客户下还有订单，不能删除'],
    ['a rejected call', () => Promise.reject(new Error('')), '删除失败'],
  ])('%s is toasted and the list stays as it is', async (_, answer, text) => {
    const fetch = vi.fn(async () => ROWS)
    const screen = useListScreen({ fetch, remove: answer })
    screen.ask(1)
    await screen.remove(ROWS[0])
    expect(showToast.mock.calls).toEqual([[text, 'error']])
    expect(fetch).not.toHaveBeenCalled()
  })

  it('one screen may delete in several tables under keys of its own', async () => {
    const call = vi.fn(async () => ({ ok: true, message: '员工已删除' }))
    const screen = useListScreen({ fetch: async () => undefined })
    screen.ask('emp3')
    await screen.confirmDelete('s3', call)
    expect(call).not.toHaveBeenCalled()
    await screen.confirmDelete('emp3', call)
    expect(call).toHaveBeenCalledTimes(1)
  })
})

describe('the export button', () => {
  it.each([
    [{ ok: true, path: '/data/客户.xlsx' }, [['已导出：/data/客户.xlsx']]],
    [{ ok: false, message: '已取消导出' }, []],
    [{ ok: false, message: '' }, [['导出失败', 'error']]],
  ])('%j', async (answer, toasts) => {
    const screen = useListScreen({ exportList: async () => answer })
    await screen.exportList()
    expect(showToast.mock.calls).toEqual(toasts)
  })
})
