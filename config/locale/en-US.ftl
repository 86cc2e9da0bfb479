# The desktop shell's texts in English (United States).

file-submenu = File
    .new = New Notebook
    .open = Open…
    .save = Save
    .quit = Quit
edit-submenu = Edit
    .cut = Cut
    .copy = Copy
    .paste = Paste
    .select-all = Select All
    .search = Search…
cell-submenu = Cell
    .fold-all = Fold All
    .unfold-all = Unfold All
    .clear-all = Clear All
    .enable-multicol = Multiple Columns
    .disable-multicol = Single Column
run-submenu = Run
    .run-all = Run All
    .run-chats = Run Chats
panel-submenu = Panel
    .explorer = Explorer
    .auxiliary = Auxiliary Panel
    .settings = Settings
window-submenu = Window
    .minimize = Minimize
    .maximize = Maximize
    .close = Close Window
help-submenu = Help
    .docs = Documentation
    .contact = Contact Us
    .about = About Vela

open-file-dialog =
    .title = Open a notebook
    .vela = Vela notebook
    .velad = Vela document
    .ipynb = Notebook (.ipynb)
    .markdown = Markdown
    .typst = Typst
    .all = All files
save-file-dialog =
    .title = Save the notebook
    .vela = Vela notebook
    .velad = Vela document
    .markdown = Markdown
    .typst = Typst
    .html = HTML page
download-file-dialog =
    .title = Save the download

clear-all-dialog =
    .title = Clear the notebook
    .description = The notebook has changes or running cells. Clear all of its cells anyway?

page-not-found = There is no page at { $path }.

agent-prompts =
    .recognize-image = Recognize the content of the image below and write it out as Markdown.
    .translate-text = Translate the text of the file below into English, keeping its structure.
    .generate-slides = Turn the content of the file below into Markdown slides, one slide per main point.
    .interpret-image = Interpret the image below: what it shows and what it means.
    .translate-image = Translate the text in the image below into English.

omni-search =
    .history-records = History records
    .current-notebook = Current notebook
    .opened-tabs = Opened tabs
    .working-dir = Working folder
    .local-dir = Local folder
    .web-resources = Web resources
    .submit = Search
    .go-back = Go back

auxiliary-panel =
    .load = Show a web page or document
    .open = Open the auxiliary panel
    .close = Close the auxiliary panel
    .expand = Widen the panel
    .shrink = Narrow the panel
open-file = Open a file
save-file = Save to a file
run-all = Run all cells
clear-all = Clear all cells

cell-record =
    .view = Cell history
    .error = Fail to load the cell history: { $message }
    .copy-input = Copy the input
    .copy-output = Copy the output
