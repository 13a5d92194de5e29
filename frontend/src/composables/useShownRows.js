// A long table drawn a slice at a time: the first rows in the frame that brings the list, the
// rest a block at a time after each paint, so the first rows paint at once and no single task
// draws hundreds of rows. Each block waits for a paint and then for a task of its own, so answers,
// typing and clicks get their turn between blocks instead of queueing behind the whole table (a
// block per animation frame left them none where a block takes longer than a frame); while the
// person types or clicks, the blocks wait until they pause. A reload of
// the same list (after a save) draws as many rows as before at once, so the page keeps its
// height and scroll position; a change of `resetKey` (another month) starts again from the
// first slice.
//
//   const shown = useShownRows(expenses, { resetKey: () => month.value })
//   <tr v-for="e in shown" …>
import { computed, onBeforeUnmount, ref, watch } from 'vue'

// When the person last typed or clicked; the blocks keep this long a pause after it.
const PAUSE_MS = 300
let lastInput = -Infinity
if (typeof window !== 'undefined') {
  for (const type of ['keydown', 'input', 'pointerdown'])
    window.addEventListener(type, () => (lastInput = performance.now()), { capture: true, passive: true })
}

// The first slice covers a tall window's view below the finance screen's cards and charts.
export function useShownRows(source, { first = 24, step = 20, resetKey } = {}) {
  const count = ref(first)
  let frame = 0
  let timer = 0
  let restart = false
  const stop = () => {
    if (frame) cancelAnimationFrame(frame)
    clearTimeout(timer)
    frame = 0
    timer = 0
  }
  // After the next paint, in a task of its own.
  const afterPaint = (fn) => {
    frame = requestAnimationFrame(() => {
      frame = 0
      timer = setTimeout(fn, 0)
    })
  }
  const grow = () => {
    timer = 0
    if (count.value >= source.value.length) return
    const quiet = performance.now() - lastInput
    if (quiet < PAUSE_MS) {
      timer = setTimeout(grow, PAUSE_MS - quiet)
      return
    }
    count.value += step
    afterPaint(grow)
  }
  watch(
    source,
    (rows) => {
      stop()
      if (restart) (count.value = first), (restart = false)
      if (count.value < rows.length) afterPaint(grow)
    },
    { immediate: true },
  )
  if (resetKey) watch(resetKey, () => (restart = true))
  onBeforeUnmount(stop)
  return computed(() => (source.value.length <= count.value ? source.value : source.value.slice(0, count.value)))
}
