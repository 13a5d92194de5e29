// The charting library, registered piece by piece: only the chart kinds and parts our screens
// draw, so the bundle carries no more of it than that. Loaded on demand by ChartBox, in a chunk
// of its own, after the screen's figures are on show.
import { init, use } from 'echarts/core'
import { BarChart, LineChart, PieChart } from 'echarts/charts'
import { AriaComponent, GridComponent, LegendComponent, TooltipComponent } from 'echarts/components'
import { SVGRenderer } from 'echarts/renderers'

use([BarChart, LineChart, PieChart, AriaComponent, GridComponent, LegendComponent, TooltipComponent, SVGRenderer])

// SVG keeps the drawing crisp at any zoom of the window and leaves it in the page's DOM.
export function createChart(el) {
  return init(el, null, { renderer: 'svg', locale: 'ZH' })
}
