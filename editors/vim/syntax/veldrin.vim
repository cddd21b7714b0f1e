" Vim syntax file for VELDRIN programs and macro libraries.
"
" Highlights what the assembler and the preprocessor read: mnemonics and
" their symbol aliases, comparison tokens, labels, references (with ^ for
" an indirect one), numbers, string and character literals, comments,
" expressions, directives, macro definitions, invocations and argument
" references.  Mnemonics are recognised at the start of any longer word, as
" the assembler does: in "address" the ADD stands out and "ress" is the
" reference.  A comment runs from ";" to the end of the line, inside a
" string too, and the directives in a comment are shown, since the
" preprocessor carries them out.
if exists('b:current_syntax')
  finish
endif

let s:cpo_save = &cpo
set cpo&vim

syn case match

" Later items win where two start at the same column, so the plainest come
" first.
syn match veldrinReference  /\h\w*/
syn match veldrinExprName   /\h\w*/ contained
syn match veldrinExprOp     /[-+*\/]/ contained
syn match veldrinNumber     /\d\+/
syn match veldrinIndirect   /\^/
syn match veldrinComparison /<>\|<=\|>=\|=\|<\|>/
syn match veldrinAlias      /:=\|\~&\|<<\|>>\|@\|\.\|[-+*\/]/
syn match veldrinMnemonic   /\c\w\@<!\%(STOP\|CITE\|COPY\|NORM\|ADD\|SUB\|MUL\|DIV\|INPUT\|OUTPUT\|NAND\)/
syn match veldrinLabel      /\w\@<!\w\+\s*:=\@!/
syn match veldrinMacroCall  /\h\w*\ze(/

" Directives.  A "##" that no directive follows stops the compile.
syn match veldrinBadDirective /##.\=/
syn match veldrinValue      /##[$_{}i]/
syn match veldrinCondition  /##[~@].*$/
syn match veldrinCondition  /##\./
syn match veldrinInclude    /##<\%(\\\\\|\/\/\|\.\.\|\\\.\|[^.]\)*\.\=/ nextgroup=veldrinIgnored
syn match veldrinIgnored    /.*$/ contained
syn match veldrinDefine     /##:/ nextgroup=veldrinMacroName
syn match veldrinMacroName  /[^ ]*/ contained

" Macro argument references and the escape for a literal "#".
syn match veldrinArgument   /#\d\+\%(\.\.n\)\=/
syn match veldrinArgument   /#["']/
syn match veldrinEscape     /##,##\=/

syn match veldrinChar       /'.'/
syn region veldrinString    start=/"/ end=/"/ contains=veldrinComment,veldrinArgument

" An expression: EVAL, EVAL? or ? and a parenthesis, up to the matching one.
syn region veldrinExpression matchgroup=veldrinEval start=/\c\%(eval?\=\|?\)\s*(/ end=/)/ contains=@veldrinTerm
syn region veldrinGroup     matchgroup=veldrinExprParen start=/(/ end=/)/ contained contains=@veldrinTerm
syn cluster veldrinTerm     contains=veldrinGroup,veldrinExprOp,veldrinExprName,veldrinNumber,veldrinComparison,veldrinMnemonic,veldrinArgument,veldrinComment

syn match veldrinComment    /;.*$/ contains=veldrinValue,veldrinCondition,veldrinInclude,veldrinDefine,veldrinBadDirective

" A string may run over many lines; sources are small, so parse from the top.
syn sync fromstart

hi def link veldrinReference    Identifier
hi def link veldrinNumber       Number
hi def link veldrinIndirect     Operator
hi def link veldrinComparison   Operator
hi def link veldrinAlias        Statement
hi def link veldrinMnemonic     Statement
hi def link veldrinLabel        Label
hi def link veldrinMacroCall    Function
hi def link veldrinBadDirective Error
hi def link veldrinValue        PreProc
hi def link veldrinCondition    PreCondit
hi def link veldrinInclude      Include
hi def link veldrinIgnored      Comment
hi def link veldrinDefine       Define
hi def link veldrinMacroName    Macro
hi def link veldrinArgument     Special
hi def link veldrinEscape       SpecialChar
hi def link veldrinChar         Character
hi def link veldrinString       String
hi def link veldrinEval         Keyword
hi def link veldrinExprParen    Delimiter
hi def link veldrinExprOp       Operator
hi def link veldrinExprName     Identifier
hi def link veldrinComment      Comment

let b:current_syntax = 'veldrin'

let &cpo = s:cpo_save
unlet s:cpo_save
