// A long table drawn a slice at a time: the first rows in the frame that brings the list, the
// rest a block per animation frame, so the first rows paint at once and no single task draws
// hundreds of rows. A reload of the same list (after a save) draws as many rows as before at
// once, so the page keeps its height and scroll position; a change of `resetKey` (another month)
// starts again from the first slice.
//
//   const shown = useShownRows(expenses, { resetKey: () => month.value })
//   <tr v-for="e in shown" …>
import { computed, onBeforeUnmount, ref, watch } from 'vue'

export function useShownRows(source, { first = 40, step = 120, resetKey } = {}) {
  const count = ref(first)
  let frame = 0
  let restart = false
  const stop = () => {
    if (frame) cancelAnimationFrame(frame)
    frame = 0
  }
  const grow = () => {
    frame = 0
    if (count.value >= source.value.length) return
    count.value += step
    frame = requestAnimationFrame(grow)
  }
  watch(
    source,
    (rows) => {
      stop()
      if (restart) (count.value = first), (restart = false)
      // The first slice gets a frame of its own: the growth starts in the frame after it.
      if (count.value < rows.length) frame = requestAnimationFrame(() => (frame = requestAnimationFrame(grow)))
    },
    { immediate: true },
  )
  if (resetKey) watch(resetKey, () => (restart = true))
  onBeforeUnmount(stop)
  return computed(() => (source.value.length <= count.value ? source.value : source.value.slice(0, count.value)))
}
