// Whether this window works on a shared server database or on this PC's own file, asked again by
// each screen that shows it when it opens (a first start can switch to a server on the spot). A
// failed question reads as the single-PC mode, whose texts are what the screens always showed.
import { ref } from 'vue'
import { api } from '../api.js'

export function useRunMode() {
  const onServer = ref(false)
  Promise.resolve()
    .then(() => api.GetConnectionStatus())
    .then((st) => {
      onServer.value = st?.mode === 'server'
    })
    .catch(() => {})
  return { onServer }
}
