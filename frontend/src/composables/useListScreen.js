// The shape every list screen shares: load the rows (only the latest load fills the list), the
// two-step delete (one row of the screen at a time waits for "确认删除"; the backend is called
// only for that row), and the export button.
//
//   const { rows, pending, load, remove, exportList } = useListScreen({
//     fetch: () => api.ListCustomers(keyword.value, category.value),
//     remove: (c) => api.DeleteCustomer(c.id),
//     exportList: () => api.ExportCustomers(keyword.value, category.value),
//   })
//   <ConfirmDelete v-model="pending" :row-key="c.id" @confirm="remove(c)" />
//
// Destructure at the top of <script setup> so the template unwraps the refs.
//
// Options: fetch(current, how) — answers the rows, or undefined when it fills the screen's own
//          state; `current()` is false once a newer load started, so a load of several calls can
//          stop; `how.keepPlace` is true when the screen came back into view (a paged list then
//          keeps its scroll position).
//          afterFetch(current) — further calls once the rows are shown (choices, figures).
//          remove(row) — the delete operation; keyOf(row) — the row's pending key (its id).
//          removed(answer) — runs after a successful delete, before the reload.
//          exportList() — the export operation.
//          refreshOnFocus — false: the screen coming back into view does not reload (default true).
import { ref } from 'vue'
import { runExport } from '../exportAnswer.js'
import { useCall } from './useCall.js'
import { useRefreshOnFocus } from './useRefreshOnFocus.js'

export function useListScreen({
  fetch,
  afterFetch,
  remove,
  keyOf = (row) => row.id,
  removed,
  exportList,
  refreshOnFocus = true,
} = {}) {
  const rows = ref([])
  const pending = ref('')
  const { busy, run, submit } = useCall()
  let loadSeq = 0

  // A failure of a load that a newer one overtook says nothing: the newer one speaks.
  async function load(how = {}) {
    const seq = ++loadSeq
    const current = () => seq === loadSeq
    await run(
      async () => {
        const list = fetch ? await fetch(current, { keepPlace: how?.keepPlace === true }) : undefined
        if (!current()) return
        if (list !== undefined) rows.value = Array.isArray(list) ? list : []
        if (afterFetch) await afterFetch(current)
      },
      '加载失败',
      { stale: () => !current() },
    )
  }

  // The first step: `key` now waits for its confirmation, withdrawing any other.
  function ask(key) {
    pending.value = key
  }

  // The second step: `call` runs only when `key` is the row that was asked about; a success
  // reloads the list.
  function confirmDelete(key, call) {
    if (key === '' || key == null || pending.value !== key) return Promise.resolve(undefined)
    pending.value = ''
    return submit(call, '删除失败', async (res) => {
      await removed?.(res)
      await load()
    })
  }

  if (refreshOnFocus) useRefreshOnFocus(() => load({ keepPlace: true }))

  const removeRow = (row) => confirmDelete(keyOf(row), () => remove(row))
  const exportRows = () => runExport(exportList)

  return { rows, pending, busy, load, ask, confirmDelete, remove: removeRow, exportList: exportRows, run, submit }
}
