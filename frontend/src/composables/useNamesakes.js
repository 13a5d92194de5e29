// The question a customer form asks before saving a name another customer already has.
//
//   const { namesakes, clearToSave } = useNamesakes()
//   if (!confirmed && !(await clearToSave(form.name, form.id))) return   // the question is now open
//   <NamesakeQuestion v-if="namesakes" :others="namesakes" @go-on="save(true)" @cancel="namesakes = null" />
//
// namesakes — the other customers of that name while the question is open, else null.
// clearToSave(name, id) — asks the backend for the customers stored under the trimmed name,
// leaving out customer `id` itself; true when there are none. A failed look-up rejects.
import { ref } from 'vue'
import { api } from '../api.js'

export function useNamesakes() {
  const namesakes = ref(null)

  async function clearToSave(name, id = 0) {
    const rows = await api.FindCustomersByName(String(name ?? '').trim())
    const others = (Array.isArray(rows) ? rows : []).filter((c) => c.id !== id)
    namesakes.value = others.length ? others : null
    return !others.length
  }

  return { namesakes, clearToSave }
}
