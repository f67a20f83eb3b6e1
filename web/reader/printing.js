// Printing (Ctrl+P, btnPrint): the host prints the open book. It shows the
// print dialog and hands the PDF itself to the print system, so the printout
// is the document's own and nothing the page drew; the page only names its
// current page, offered in the dialog, and says how the print went.

import { IN_HOST, host } from './host.js';
import * as state from './state.js';
import { showRefusal, showToast } from './ui.js';

// What the host's outcome tells the reader; a cancelled dialog says nothing.
const SAYINGS = {
  printed: ({ pages }) => `已送去打印（共 ${pages} 页）`,
  'not-allowed': () => '无法打印：此文档的权限不允许打印',
  locked: () => '无法打印：此文档设有打开密码',
  'no-printer': () => '无法打印：没有可用的打印机',
  'no-pages': () => '未打印：所选页码不在文档范围内',
  'no-book': () => '无法打印：此文档不是从文件打开的',
  busy: () => '上一次打印还在进行，请稍候再试',
  failed: () => '打印失败，请检查打印机后重试',
};

export async function printBook() {
  if (!state.pdfDoc) return;
  if (!IN_HOST) {
    showToast('打印只能在 Velleaf 桌面程序中进行');
    return;
  }
  let result;
  try {
    result = await host.print(state.currentPage);
  } catch (err) {
    result = { outcome: 'failed', detail: String(err) };
  }
  if (result?.detail) console.error('print failed:', result.detail);
  const say = SAYINGS[result?.outcome];
  if (!say) return;
  if (result.outcome === 'printed') showToast(say(result));
  else showRefusal(say(result));
}
