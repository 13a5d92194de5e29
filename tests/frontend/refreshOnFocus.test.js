import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'

vi.mock('../../frontend/src/api.js', () => ({ showToast: vi.fn() }))
const { useRefreshOnFocus } = await import('../../frontend/src/composables/useRefreshOnFocus.js')
const { useListScreen } = await import('../../frontend/src/composables/useListScreen.js')
const { usePagedList } = await import('../../frontend/src/composables/usePagedList.js')

// A window and a document that only dispatch events, for the node environment.
let win, doc
beforeEach(() => {
  win = new EventTarget()
  doc = new EventTarget()
  doc.visibilityState = 'visible'
  vi.stubGlobal('window', win)
  vi.stubGlobal('document', doc)
})
afterEach(() => vi.unstubAllGlobals())

const fire = (target, type) => target.dispatchEvent(new Event(type))
function setVisibility(state) {
  doc.visibilityState = state
  fire(doc, 'visibilitychange')
}

describe('refresh when the screen comes back', () => {
  it.each([
    ['the window is focused again', () => fire(win, 'blur'), () => fire(win, 'focus')],
    ['the page is shown again', () => setVisibility('hidden'), () => setVisibility('visible')],
    ['both announce one return', () => (fire(win, 'blur'), setVisibility('hidden')), () => (setVisibility('visible'), fire(win, 'focus'))],
  ])('refreshes once when %s', (_, leave, back) => {
    const refresh = vi.fn()
    const scope = effectScope()
    scope.run(() => useRefreshOnFocus(refresh))
    fire(win, 'focus')
    expect(refresh).not.toHaveBeenCalled()
    leave()
    back()
    expect(refresh).toHaveBeenCalledTimes(1)
    scope.stop()
    leave()
    back()
    expect(refresh).toHaveBeenCalledTimes(1)
  })

  it('a list screen reloads its rows, keeping its place, and leaves what else it holds', async () => {
    let answer = [{ id: 1 }]
    const fetch = vi.fn(async () => answer)
    const scope = effectScope()
    const screen = scope.run(() => useListScreen({ fetch }))
    await screen.load()
    screen.ask(1)
    answer = [{ id: 1 }, { id: 2 }]
    fire(win, 'blur')
    fire(win, 'focus')
    await vi.waitFor(() => expect(screen.rows.value).toEqual(answer))
    expect(fetch.mock.calls.at(-1)[1]).toEqual({ keepPlace: true })
    expect(fetch.mock.calls[0][1]).toEqual({ keepPlace: false })
    expect(screen.pending.value).toBe(1)
    scope.stop()
  })

  it('a screen that asks for none does not reload', async () => {
    const fetch = vi.fn(async () => [])
    const scope = effectScope()
    scope.run(() => useListScreen({ fetch, refreshOnFocus: false }))
    fire(win, 'blur')
    fire(win, 'focus')
    expect(fetch).not.toHaveBeenCalled()
    scope.stop()
  })
})

describe('a paged list read afresh in place', () => {
  const rowsOf = (offset, limit, all) => Array.from({ length: Math.max(0, Math.min(limit, all - offset)) }, (_, i) => ({ id: offset + i }))

  it('keeps its position, its count until the new one arrives, and reads the rows in view again', async () => {
    let all = 250
    const calls = []
    const list = usePagedList({
      pageSize: 100,
      fetchPage: async ({ offset, limit, withTotals }) => {
        calls.push({ offset, withTotals })
        return withTotals ? { total: all, sums: {} } : { rows: rowsOf(offset, limit, all) }
      },
    })
    await list.reload()
    await vi.waitFor(() => expect(list.total.value).toBe(250))
    list.ensure(150, 180)
    await vi.waitFor(() => expect(list.rowAt(150)).toEqual({ id: 150 }))
    const epoch = list.epoch.value
    const totals = []
    calls.length = 0

    all = 260
    const done = list.reload({ keepPlace: true })
    totals.push(list.total.value)
    await done
    expect(list.epoch.value).toBe(epoch)
    expect(list.total.value).toBe(260)
    expect(totals).toEqual([250])
    expect(calls.some((c) => c.offset === 100 && !c.withTotals)).toBe(true)
    await vi.waitFor(() => expect(list.rowAt(150)).toEqual({ id: 150 }))

    await list.reload()
    expect(list.epoch.value).toBe(epoch + 1)
  })
})

describe('the query of a paged list', () => {
  it('is read at each reload, and the pages of that reload, also those read in place, keep it', async () => {
    const filter = { keyword: '灯箱' }
    const asked = []
    const list = usePagedList({
      pageSize: 100,
      query: () => ({ ...filter }),
      fetchPage: async ({ offset, limit, withTotals }, q) => {
        asked.push(`${q.keyword}@${offset}${withTotals ? '+' : ''}`)
        return withTotals ? { total: 300, sums: {} } : { rows: Array.from({ length: limit }, (_, i) => ({ id: offset + i })) }
      },
    })
    await list.reload()
    await vi.waitFor(() => expect(list.total.value).toBe(300))
    // Typed but not yet asked for: scrolling and a read in place still belong to 灯箱.
    filter.keyword = '门头'
    list.ensure(150, 180)
    await vi.waitFor(() => expect(list.rowAt(150)).toEqual({ id: 150 }))
    await list.reload({ keepPlace: true })
    expect(asked.every((a) => a.startsWith('灯箱@'))).toBe(true)
    expect(asked).toContain('灯箱@100')
    // The next query takes what stands in the filter now.
    asked.length = 0
    await list.reload()
    expect(asked[0]).toBe('门头@0')
  })
})
