// The finance screen's shared state: the month picked at the top, everything loaded for it, and
// the one row of the whole screen that waits for its delete confirmation. FinanceView creates it
// and every tab reads it, so a save on one tab refreshes the figures shown on all of them.
import { computed, inject, provide, reactive, ref, shallowRef } from 'vue'
import { api } from '../../api.js'
import { thisMonth, today } from '../../format.js'
import { useListScreen } from '../../composables/useListScreen.js'
import { entryDate, monthWord } from '../../finance.js'

const KEY = Symbol('financeMonth')

const list = (v) => (Array.isArray(v) ? v : [])

// Resolves after the next frame has been painted (a frame, then a task), or after 200 ms where
// no frame comes (a hidden page draws none).
const afterPaint = () =>
  new Promise((resolve) => {
    if (typeof requestAnimationFrame !== 'function') return resolve()
    requestAnimationFrame(() => setTimeout(resolve, 0))
    setTimeout(resolve, 200)
  })

export function provideFinanceMonth({ leading = () => [] } = {}) {
  const month = ref(thisMonth())
  const monthLabel = computed(() => monthWord(month.value, thisMonth()))
  const newEntryDate = () => entryDate(month.value, today())
  const overview = reactive({
    month: '',
    orderIncome: 0,
    otherIncome: 0,
    totalIncome: 0,
    materialExpense: 0,
    otherExpense: 0,
    salaryExpense: 0,
    totalExpense: 0,
    profit: 0,
  })
  // Replaced whole by every load and only read: no deep proxies over thousands of rows.
  const payments = shallowRef([])
  const incomes = shallowRef([])
  const expenses = shallowRef([])
  const salaries = shallowRef([])
  const employees = shallowRef([])
  // Which answers have come in at least once: until then a list or figure is still loading and
  // is shown as such, never as empty or zero. Another month keeps the answers on show until its own.
  const loaded = reactive({ overview: false, payments: false, incomes: false, expenses: false, salaries: false, employees: false })

  // The failure of the latest load, shown in place by the tables that have had no answer yet.
  const loadError = ref('')
  const { pending, load, confirmDelete, submit } = useListScreen({
    fetch: (current) => {
      loadError.value = ''
      return fetchMonth(current).catch((err) => {
        if (current()) loadError.value = err?.message || '加载失败'
        throw err
      })
    },
  })

  // Loads run one call after another; the first failure stops the rest. A load that a newer one
  // (another month picked meanwhile) overtook drops its answers, so the lists never mix months.
  // The lists `leading()` names are asked for at the very start and shown as soon as they
  // arrive, so the open tab does not wait for the month's payments; the sequence still takes
  // their answers in its turn, so a failure stops it where it always did.
  async function fetchMonth(current) {
    const m = month.value
    const calls = { expenses: () => api.ListExpenses(m, '') }
    const lists = { expenses }
    const ahead = {}
    for (const key of leading()) {
      ahead[key] = calls[key]()
      ahead[key].then(
        (v) => current() && ((lists[key].value = list(v)), (loaded[key] = true)),
        () => {},
      )
    }
    // The month's other lists (its payments run to thousands of rows) are asked for once the
    // leading list has been painted, so their answers do not hold up its first rows.
    const leadShown = Object.keys(ahead).length ? Promise.allSettled(Object.values(ahead)).then(afterPaint) : null
    const o = await api.GetFinanceOverview(m)
    if (!current()) return
    if (o && typeof o === 'object') Object.assign(overview, o)
    loaded.overview = true
    if (leadShown) await leadShown
    if (!current()) return
    const p = await api.ListPayments('', m)
    if (!current()) return
    payments.value = list(p)
    loaded.payments = true
    const i = await api.ListIncomes(m)
    if (!current()) return
    incomes.value = list(i)
    loaded.incomes = true
    const e = await (ahead.expenses ?? calls.expenses())
    if (!current()) return
    expenses.value = list(e)
    loaded.expenses = true
    const s = await api.ListSalaries(m)
    if (!current()) return
    salaries.value = list(s)
    loaded.salaries = true
    const emp = await api.ListEmployees()
    if (!current()) return
    employees.value = list(emp)
    loaded.employees = true
  }

  // A save answers with its message as the toast; success runs `onOk` and reloads the month.
  const save = (call, onOk) =>
    submit(call, '保存失败', async () => {
      onOk?.()
      await load()
    })

  const books = {
    month,
    monthLabel,
    newEntryDate,
    overview,
    payments,
    incomes,
    expenses,
    salaries,
    employees,
    loaded,
    loadError,
    pending,
    load,
    save,
    // The second step of a row's delete: `op` is the delete operation, `key` the row's pending key.
    remove: (key, op, id) => confirmDelete(key, () => api[op](id)),
  }
  provide(KEY, books)
  return books
}

export function useFinanceMonth() {
  return inject(KEY)
}

// A blank remark or order shows as a dash.
export const orText = (v) => (v === '' || v == null ? '-' : v)
