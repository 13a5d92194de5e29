// The firm's names of the three price levels, for labels; the defaults until the backend answers
// (and when it cannot).
import { ref } from 'vue'
import { api } from '../api.js'
import { DEFAULT_LEVEL_NAMES } from '../pricing.js'

export function useLevelNames() {
  const levelNames = ref([...DEFAULT_LEVEL_NAMES])
  api.GetPricingSettings().then(
    (s) => {
      if (s?.levelNames?.length === 3) levelNames.value = s.levelNames
    },
    () => {},
  )
  return levelNames
}
