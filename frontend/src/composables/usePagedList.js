// A long list read page by page: the first page and the count and money totals of the whole
// filtered list, then further pages only as the rows come into view. Pages live in a plain map
// (never made reactive: a list of a hundred thousand orders would otherwise cost its weight again
// in proxies); `version` changes whenever a page arrives, so a view reading rows through rowAt()
// repaints. Pages far from the view are dropped again, so memory stays flat however far one
// scrolls.
//
//   const list = usePagedList({
//     query: filter,
//     fetchPage: (slice, q) => api.PageOrders({ ...q, ...slice }),
//     sumKeys: ['quoteAmount', 'paidAmount', 'dueAmount'],
//   })
//   list.reload()   // on mount and whenever the filter changes
//   list.reload({ keepPlace: true })   // the same rows read afresh, the view staying where it is
//
// `query()` is read once per reload (a reload keeping its place keeps the query it had), and
// every page of that reload is fetched with it: pages read while scrolling belong to the list on
// screen, not to whatever has been typed into the filter since.
//
// status: 'loading' until the first answer, then 'ready', or 'error' (with `error`, the text to
// show in place, and reload() to retry). A reload keeps the rows it replaces until its answer.
// maxRows caps the rows a screen offers (`total`); `matched` is still the count of every match.
import { markRaw, ref, shallowRef } from 'vue'
import { showToast } from '../api.js'

export const PAGE_SIZE = 100
// Pages kept besides the ones in view: enough for scrolling back a little without a new call.
const KEPT_PAGES = 24
// Page requests on their way at once; more would only queue behind each other in the backend.
const MAX_IN_FLIGHT = 2

// Cents rounding with halves away from zero, as the backend rounds its totals.
export function roundCents(v) {
  const n = Math.round(Math.abs(v) * 100) / 100
  return v < 0 ? -n : n
}

export function usePagedList({ query = () => ({}), fetchPage, sumKeys = [], pageSize = PAGE_SIZE, maxRows = Infinity }) {
  const status = ref('loading')
  const error = ref('')
  const total = ref(0)
  const matched = ref(0)
  // False while the count and totals of a list longer than one page are still on their way.
  const totalsKnown = ref(false)
  const sums = shallowRef({})
  const version = ref(0)
  // Changes when a reload's first page replaces the rows: the view goes back to the top.
  const epoch = ref(0)

  let pages = new Map()
  let fetching = new Set()
  // The pages the view needs now, top to bottom.
  let wanted = []
  let generation = 0
  let center = 0
  // The rows last asked for by the view, read again by a reload that keeps the place.
  let lastRange = null
  // The query of the rows on screen (see above).
  let asked = null

  function rowAt(index) {
    const page = pages.get(Math.floor(index / pageSize))
    return page ? page[index % pageSize] : undefined
  }

  // A list that fits in its first page has its totals added here, from the same rounded row
  // figures the backend adds; a longer one asks the backend for them.
  function localSums(rows) {
    const out = {}
    for (const key of sumKeys) out[key] = roundCents(rows.reduce((s, r) => s + (Number(r[key]) || 0), 0))
    return out
  }

  async function reload({ keepPlace = false } = {}) {
    const gen = ++generation
    if (!keepPlace || asked === null) asked = query()
    const q = asked
    error.value = ''
    if (status.value === 'error') status.value = 'loading'
    let first
    try {
      first = await fetchPage({ offset: 0, limit: pageSize, withTotals: false }, q)
    } catch (err) {
      if (gen !== generation) return
      error.value = err?.message || '加载失败'
      status.value = 'error'
      return
    }
    if (gen !== generation) return
    const rows = markRaw(Array.isArray(first?.rows) ? first.rows : [])
    pages = new Map([[0, rows]])
    fetching = new Set()
    wanted = []
    center = 0
    const complete = rows.length < pageSize
    // Kept in place, the count and totals shown stay until the new ones arrive, so the view
    // neither shrinks nor jumps meanwhile.
    const holdTotals = keepPlace && !complete && status.value === 'ready'
    if (!holdTotals) {
      total.value = Math.min(rows.length, maxRows)
      matched.value = rows.length
      totalsKnown.value = complete
      sums.value = complete ? localSums(rows) : {}
    } else {
      total.value = Math.max(total.value, Math.min(rows.length, maxRows))
    }
    status.value = 'ready'
    version.value += 1
    if (keepPlace && lastRange) ensure(...lastRange)
    else epoch.value += 1
    if (complete) return
    try {
      const counted = await fetchPage({ offset: 0, limit: 1, withTotals: true }, q)
      if (gen !== generation) return
      matched.value = Math.max(Number(counted?.total) || 0, rows.length)
      total.value = Math.min(matched.value, maxRows)
      sums.value = counted?.sums || {}
      totalsKnown.value = true
    } catch (err) {
      if (gen === generation) showToast(err?.message || '加载失败', 'error')
    }
  }

  function dropFarPages() {
    if (pages.size <= KEPT_PAGES) return
    const far = [...pages.keys()].sort((a, b) => Math.abs(b - center) - Math.abs(a - center))
    for (const p of far.slice(0, pages.size - KEPT_PAGES)) pages.delete(p)
  }

  async function fetchOne(p, gen) {
    fetching.add(p)
    try {
      const answer = await fetchPage({ offset: p * pageSize, limit: pageSize, withTotals: false }, asked)
      if (gen !== generation) return
      pages.set(p, markRaw(Array.isArray(answer?.rows) ? answer.rows : []))
      dropFarPages()
      version.value += 1
    } catch (err) {
      if (gen === generation) showToast(err?.message || '加载失败', 'error')
    } finally {
      if (gen === generation) {
        fetching.delete(p)
        pump()
      }
    }
  }

  // Only a few pages are fetched at a time, and a page scrolled past before its turn is never
  // asked for, so a fast scroll to the end waits for the end's pages, not for every page it
  // passed on the way.
  function pump() {
    const gen = generation
    while (fetching.size < MAX_IN_FLIGHT) {
      const p = wanted.find((q) => !pages.has(q) && !fetching.has(q))
      if (p === undefined) return
      fetchOne(p, gen)
    }
  }

  // Fetches the pages holding rows first … last (indexes) that are neither here nor on their way.
  function ensure(first, last) {
    if (status.value !== 'ready' || last < first) return
    lastRange = [first, last]
    center = Math.floor((first + last) / 2 / pageSize)
    wanted = []
    for (let p = Math.floor(first / pageSize); p <= Math.floor(last / pageSize); p++) {
      if (p * pageSize >= total.value) break
      wanted.push(p)
    }
    pump()
  }

  return { status, error, total, matched, totalsKnown, sums, version, epoch, rowAt, reload, ensure, pageSize }
}
