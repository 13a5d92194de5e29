import { describe, expect, it } from 'vitest'
import { editorRows, savedStageList, stageLabel, stageNeighbours } from '../../frontend/src/production.js'

const STAGES = ['接单', '设计', '待客户确认', '制作', '待安装', '已完工']

describe('stages on the screens', () => {
  it('reads an order without a stage as a dash', () => {
    expect(stageLabel('')).toBe('—')
    expect(stageLabel(undefined)).toBe('—')
    expect(stageLabel('制作')).toBe('制作')
  })

  it.each([
    ['接单', '', '设计'],
    ['制作', '待客户确认', '待安装'],
    ['待安装', '制作', '已完工'],
    ['已完工', '待安装', ''],
    ['', '', '接单'],
    ['早已删除的阶段', '', '接单'],
  ])('an order at %j moves back to %j and on to %j', (stage, prev, next) => {
    expect(stageNeighbours(STAGES, stage)).toEqual({ prev, next })
  })

  it('turns edited rows into the list and the renames, ignoring unchanged and new rows', () => {
    const rows = editorRows(['接单', '设计', '已完工'])
    rows[1].name = ' 出图 '
    rows.push({ name: '待安装', original: '' })
    ;[rows[2], rows[3]] = [rows[3], rows[2]]
    expect(savedStageList(rows)).toEqual({
      stages: ['接单', '出图', '待安装', '已完工'],
      renames: [{ from: '设计', to: '出图' }],
    })
    // A row emptied is a removal for the backend to judge, never a rename to nothing.
    rows[1].name = ''
    expect(savedStageList(rows).renames).toEqual([])
  })
})
