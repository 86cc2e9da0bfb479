# 桌面外壳的中文（中国）文本。

file-submenu = 文件
    .new = 新建笔记本
    .open = 打开…
    .save = 保存
    .quit = 退出
edit-submenu = 编辑
    .cut = 剪切
    .copy = 复制
    .paste = 粘贴
    .select-all = 全选
    .search = 搜索…
cell-submenu = 单元格
    .fold-all = 全部折叠
    .unfold-all = 全部展开
    .clear-all = 全部清除
    .enable-multicol = 多栏
    .disable-multicol = 单栏
run-submenu = 运行
    .run-all = 全部运行
    .run-chats = 运行对话
panel-submenu = 面板
    .explorer = 资源管理器
    .auxiliary = 辅助面板
    .settings = 设置
window-submenu = 窗口
    .minimize = 最小化
    .maximize = 最大化
    .close = 关闭窗口
help-submenu = 帮助
    .docs = 文档
    .contact = 联系我们
    .about = 关于 Vela

open-file-dialog =
    .title = 打开笔记本
    .vela = Vela 笔记本
    .velad = Vela 文档
    .ipynb = 笔记本 (.ipynb)
    .markdown = Markdown
    .typst = Typst
    .all = 所有文件
save-file-dialog =
    .title = 保存笔记本
    .vela = Vela 笔记本
    .velad = Vela 文档
    .markdown = Markdown
    .typst = Typst
    .html = HTML 页面
download-file-dialog =
    .title = 保存下载的文件

clear-all-dialog =
    .title = 清除笔记本
    .description = 笔记本有未保存的更改或正在运行的单元格。仍要清除所有单元格吗？

page-not-found = 没有位于 { $path } 的页面。

agent-prompts =
    .recognize-image = 识别下面图片中的内容，并以 Markdown 写出。
    .translate-text = 将下面文件中的文本翻译成中文，保留其结构。
    .generate-slides = 将下面文件的内容整理成 Markdown 幻灯片，每个要点一页。
    .interpret-image = 解读下面的图片：它展示了什么，意味着什么。
    .translate-image = 将下面图片中的文字翻译成中文。

omni-search =
    .history-records = 历史记录
    .current-notebook = 当前笔记本
    .opened-tabs = 已打开的标签页
    .working-dir = 工作文件夹
    .local-dir = 本地文件夹
    .web-resources = 网络资源
    .submit = 搜索
    .go-back = 返回

auxiliary-panel =
    .load = 显示网页或文档
    .open = 打开辅助面板
    .close = 关闭辅助面板
    .expand = 加宽面板
    .shrink = 收窄面板
open-file = 打开文件
save-file = 保存到文件
run-all = 运行所有单元
clear-all = 清除所有单元

cell-record =
    .view = 单元历史
    .error = 无法加载单元历史：{ $message }
    .copy-input = 复制输入
    .copy-output = 复制输出
