" :make compiles and runs the current file with veldrin-run and fills the
" quickfix list from its diagnostics, one entry for each error or warning:
"   FILE:LINE:COLUMN: error: TEXT     (also warning:; without the column
"   FILE:LINE: error: TEXT            where none is known, without the line
"   FILE: error: TEXT                 for the file as a whole)
" The lines around it go into the text of its entry, so that :make lands on
" the error itself and :cc shows the rest:
"   In file included from FILE:LINE,  the include chain before an error in
"                    from FILE:LINE:  an included file (a long one with a
"                    ... N more,      line for those left out)
"   FILE:LINE:COLUMN: note: TEXT      the notes after it, as printed, with or
"   note: TEXT                        without a place
"   FILE:LINE: note: after preprocessing the line reads
"       3 | COPY a, ]                 and the line as it was assembled
" The source and caret lines under a located line are left out.
"
" Vim tries the formats in order, and an entry goes on while its lines match
" a continuation (%C); the formats that start an entry come first. The next
" line after a chain line is tried from the chain's formats on (%>), so that
" the located line after a chain continues the chain's entry instead of
" starting one of its own; the same holds for the "after preprocessing" note
" and the line that follows it. A note's format takes the whole line as its
" text: a zero-width match (\%(...\)\@=) checks the line's form first.
if exists('current_compiler')
  finish
endif
let current_compiler = 'veldrin'

let s:cpo_save = &cpo
set cpo&vim

CompilerSet makeprg=veldrin-run\ %:S
CompilerSet errorformat=
      \%A%f:%l:%c:\ %trror:\ %m,
      \%A%f:%l:%c:\ %tarning:\ %m,
      \%A%f:%l:\ %trror:\ %m,
      \%A%f:%l:\ %tarning:\ %m,
      \%A%f:\ %trror:\ %m,
      \%A%f:\ %tarning:\ %m,
      \%-C%\\s%#%\\d%\\+\ \|%.%#,
      \%-C%\\s%#\|%.%#,
      \%C%\\%%(note:\ %\\)%\\@=%m,
      \%C%>%\\%%(%.%\\{-1\\,}:%\\d%\\+:\ note:\ after\ preprocessing\ %\\)%\\@=%m,
      \%C%\\s%#%\\d%\\+\ \|\ %m,
      \%C%\\%%(%.%\\{-1\\,}:%\\d%\\+:%\\%%(%\\d%\\+:%\\)%\\=\ note:\ %\\)%\\@=%m,
      \%A%>In\ file\ included\ from\ %m,
      \%C%>%\\s%\\+%\\%%(from\ %\\)%\\=%m,
      \%C%f:%l:%c:\ %trror:\ %m,
      \%C%f:%l:%c:\ %tarning:\ %m,
      \%C%f:%l:\ %trror:\ %m,
      \%C%f:%l:\ %tarning:\ %m,
      \%-G%.%#

let &cpo = s:cpo_save
unlet s:cpo_save
