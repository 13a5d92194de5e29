// Production stages on the screens: how a stage reads, where an order can move from its
// stage, and the stage-list editor's rows turned into what the backend saves.

// An order stored before stages has none and reads "—".
export const NO_STAGE = '—'
export const stageLabel = (stage) => stage || NO_STAGE

// The stages before and after `stage` in the list ('' where there is none). An order without a
// stage (or at one no longer listed) can only go to the first stage.
export function stageNeighbours(stages, stage) {
  const list = Array.isArray(stages) ? stages : []
  const at = list.indexOf(stage)
  if (at < 0) return { prev: '', next: list[0] || '' }
  return { prev: list[at - 1] || '', next: list[at + 1] || '' }
}

// The editor keeps, per row, the name it was loaded with, so a changed name is a rename (the
// orders at the old name follow) rather than a removal and a new stage.
export const editorRows = (stages) => (stages || []).map((name) => ({ name, original: name }))

export function savedStageList(rows) {
  const stages = rows.map((r) => String(r.name ?? '').trim())
  const renames = rows
    .filter((r) => r.original && String(r.name ?? '').trim() && r.original !== String(r.name).trim())
    .map((r) => ({ from: r.original, to: String(r.name).trim() }))
  return { stages, renames }
}
