// How a screen calls the backend: a failure ends in one toast, the backend's own text or the
// screen's word for what failed, and `busy` is true while any call of this screen is running.
import { ref } from 'vue'
import { showToast } from '../api.js'

// An operation answering { ok, message } (a SimpleResult) has its message toasted, green when
// ok. Answers whether it was ok.
export function toastAnswer(res) {
  showToast(res?.message || '', res?.ok ? 'success' : 'error')
  return !!res?.ok
}

export function useCall() {
  const busy = ref(false)
  let running = 0

  // Runs `work` and answers what it returned. When it throws, the error text (or `fallback`) is
  // toasted, `onError` runs, and the answer is undefined. `stale()` answering true means the
  // screen has moved on: the failure is dropped without a word.
  async function run(work, fallback, { stale, onError } = {}) {
    running += 1
    busy.value = true
    try {
      return await work()
    } catch (err) {
      if (stale?.()) return undefined
      showToast(err?.message || fallback, 'error')
      onError?.(err)
      return undefined
    } finally {
      running -= 1
      busy.value = running > 0
    }
  }

  // Calls an operation answering { ok, message }: the message is the toast, and `onOk` (given
  // the answer) runs only when it is ok. Answers the answer, or undefined when the call failed.
  function submit(call, fallback, onOk) {
    return run(async () => {
      const res = await call()
      if (toastAnswer(res)) await onOk?.(res)
      return res
    }, fallback)
  }

  return { busy, run, submit }
}
