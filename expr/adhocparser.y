/* The grammar of the expression language: a reentrant LALR(1) parser whose
   semantic values are nodes; values dropped on an error are deleted. */
%require "3.5"
%define api.pure full
%define api.token.prefix {TK_}
%define parse.error simple
%parse-param {ParseState& state}
%lex-param {ParseState& state}

%code requires {
class Expression;
struct ParseState;
}

%code {
#include "expr/Expression.h"
#include "expr/Fields.h"
#include "expr/Identifiers.h"
#include "expr/Operators.h"
#include "expr/ParseExpression.h"
#include "expr/ParseState.h"

// The parser stacks start with 200 entries and double up to 10000.
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

static int yylex(YYSTYPE* value, ParseState& state) {
    value->node = nullptr;
    return adhoclex(state, &value->node);
}

static void yyerror(ParseState& state, const char*) { reportParseError(state); }

// A node deeper than the bound ends the parse as a syntax error; the node
// owns the values of its rule, so deleting it frees them.
#define BUILD(target, node)                         \
    do {                                            \
        target = (node);                            \
        if (target->depth() > kMaxTreeDepth) {      \
            delete target;                          \
            target = nullptr;                       \
            reportParseError(state);                \
            YYABORT;                                \
        }                                           \
    } while (0)
}

%union {
    Expression* node;
}

%destructor { delete $$; } <node>

%token WITH 257 "with"
%token WITHOUT 258 "without"
%token STRLEN 259 "strlen"
%token ABS 260 "abs"
%token OVERLAP 261 "overlap"
%token AND 262 "and"
%token OR 263 "or"
%token NOT 264 "not"
%token FILTER 265 "filter"
%token PLAYLIST 266 "playlist"
%token SEED 267 "seed"
%token IS 268 "is"
%token GE 269 ">="
%token LE 270 "<="
%token NE 271 "!="
%token <node> COND 272
%token <node> NUM 273
%token <node> STR 274
%token CONTAINS 275 "contains"
%token <node> MOR 276
%token CASECONTAINS 277 "casecontains"
%token <node> ADJ 278
%token <node> NOUN 279
%token BY 280 "by"
%token ENDSWITH 281 "endswith"
%token STARTSWITH 282 "startswith"
%token DAY 283 "day"
%token HOUR 284 "hour"
%token MINUTE 285 "minute"
%token WEEK 286 "week"
%token DAYS 287 "days"
%token HOURS 288 "hours"
%token MINUTES 289 "minutes"
%token WEEKS 290 "weeks"
%token FIELD 291 "field"
%token PARAM 292 "param"
%token LISTSIZE 293
%token ACOUSTIC 294

%left WITH WITHOUT
%left AND OR
%precedence NOT
/* Comparisons and text tests are non-associative through the rules: their
   operands are numbers, values or texts, never conditions. */
%left '+' '-'
%left '*' '/' '%'

%type <node> cond num text value adjectives nounpart phrase

%start input

%%

input
    : cond  { state.result = $1; }
    | num   { state.result = $1; }
    | text  { state.result = $1; }
    | value { state.result = $1; }
    ;

cond
    : num '>' num       { BUILD($$, new GTExpression($1, $3)); }
    | value '>' num     { BUILD($$, new GTExpression($1, $3)); }
    | num '>' value     { BUILD($$, new GTExpression($1, $3)); }
    | value '>' value   { BUILD($$, new GTExpression($1, $3)); }
    | '(' cond ')'      { $$ = $2; }
    | num NE num        { BUILD($$, new NotEqExpression($1, $3)); }
    | value NE num      { BUILD($$, new NotEqExpression($1, $3)); }
    | num NE value      { BUILD($$, new NotEqExpression($1, $3)); }
    | value NE value    { BUILD($$, new NotEqExpression($1, $3)); }
    | num '<' num       { BUILD($$, new LTExpression($1, $3)); }
    | value '<' num     { BUILD($$, new LTExpression($1, $3)); }
    | num '<' value     { BUILD($$, new LTExpression($1, $3)); }
    | value '<' value   { BUILD($$, new LTExpression($1, $3)); }
    | num GE num        { BUILD($$, new GEExpression($1, $3)); }
    | value GE num      { BUILD($$, new GEExpression($1, $3)); }
    | num GE value      { BUILD($$, new GEExpression($1, $3)); }
    | value GE value    { BUILD($$, new GEExpression($1, $3)); }
    | num LE num        { BUILD($$, new LEExpression($1, $3)); }
    | value LE num      { BUILD($$, new LEExpression($1, $3)); }
    | num LE value      { BUILD($$, new LEExpression($1, $3)); }
    | value LE value    { BUILD($$, new LEExpression($1, $3)); }
    | num '=' num       { BUILD($$, new EqExpression($1, $3)); }
    | value '=' num     { BUILD($$, new EqExpression($1, $3)); }
    | num '=' value     { BUILD($$, new EqExpression($1, $3)); }
    | value '=' value   { BUILD($$, new EqExpression($1, $3)); }
    | num IS num        { BUILD($$, new EqExpression($1, $3)); }
    | value IS num      { BUILD($$, new EqExpression($1, $3)); }
    | num IS value      { BUILD($$, new EqExpression($1, $3)); }
    | value IS value    { BUILD($$, new StreqExpression($1, $3)); }
    | num IS NOT num        { BUILD($$, new NotEqExpression($1, $4)); }
    | value IS NOT num      { BUILD($$, new NotEqExpression($1, $4)); }
    | num IS NOT value      { BUILD($$, new NotEqExpression($1, $4)); }
    | value IS NOT value    { BUILD($$, new StrneExpression($1, $4)); }
    | COND              { $$ = $1; }
    | cond AND cond     { BUILD($$, new AndExpression($1, $3)); }
    | cond OR cond      { BUILD($$, new OrExpression($1, $3)); }
    | NOT cond          { BUILD($$, new NotExpression($2)); }
    | text '=' text     { BUILD($$, new StreqExpression($1, $3)); }
    | value '=' text    { BUILD($$, new StreqExpression($1, $3)); }
    | text '=' value    { BUILD($$, new StreqExpression($1, $3)); }
    | text IS text      { BUILD($$, new StreqExpression($1, $3)); }
    | value IS text     { BUILD($$, new StreqExpression($1, $3)); }
    | text IS value     { BUILD($$, new StreqExpression($1, $3)); }
    | text IS NOT text  { BUILD($$, new StrneExpression($1, $4)); }
    | value IS NOT text { BUILD($$, new StrneExpression($1, $4)); }
    | text IS NOT value { BUILD($$, new StrneExpression($1, $4)); }
    | text NE text      { BUILD($$, new StrneExpression($1, $3)); }
    | value NE text     { BUILD($$, new StrneExpression($1, $3)); }
    | text NE value     { BUILD($$, new StrneExpression($1, $3)); }
    | text CONTAINS text    { BUILD($$, new IContainsExpression($1, $3)); }
    | value CONTAINS text   { BUILD($$, new IContainsExpression($1, $3)); }
    | text CONTAINS value   { BUILD($$, new IContainsExpression($1, $3)); }
    | value CONTAINS value  { BUILD($$, new IContainsExpression($1, $3)); }
    | text CASECONTAINS text    { BUILD($$, new ContainsExpression($1, $3)); }
    | value CASECONTAINS text   { BUILD($$, new ContainsExpression($1, $3)); }
    | text CASECONTAINS value   { BUILD($$, new ContainsExpression($1, $3)); }
    | value CASECONTAINS value  { BUILD($$, new ContainsExpression($1, $3)); }
    | text STARTSWITH text      { BUILD($$, new StartsWithExpression($1, $3)); }
    | value STARTSWITH text     { BUILD($$, new StartsWithExpression($1, $3)); }
    | text STARTSWITH value     { BUILD($$, new StartsWithExpression($1, $3)); }
    | value STARTSWITH value    { BUILD($$, new StartsWithExpression($1, $3)); }
    | text ENDSWITH text        { BUILD($$, new EndsWithExpression($1, $3)); }
    | value ENDSWITH text       { BUILD($$, new EndsWithExpression($1, $3)); }
    | text ENDSWITH value       { BUILD($$, new EndsWithExpression($1, $3)); }
    | value ENDSWITH value      { BUILD($$, new EndsWithExpression($1, $3)); }
    | phrase            { $$ = $1; }
    | SEED phrase       { BUILD($$, new SeedExpression($2)); }
    | cond WITH cond    { BUILD($$, new AndExpression($1, $3)); }
    | cond WITHOUT cond { BUILD($$, new AndExpression($1, new NotExpression($3))); }
    | FILTER text       { BUILD($$, new FilterExpression($2)); }
    | PLAYLIST text     { BUILD($$, new PlaylistExpression($2)); }
    ;

value
    : MOR               { $$ = $1; }
    | FIELD text        { BUILD($$, new UserFieldExpression($2)); }
    | PARAM text        { BUILD($$, new ParamExpression($2)); }
    | SEED MOR          { BUILD($$, new SeedExpression($2)); }
    | SEED text         { BUILD($$, new SeedExpression($2)); }
    | SEED FIELD text   { BUILD($$, new SeedExpression(new UserFieldExpression($3))); }
    ;

text
    : STR               { $$ = $1; }
    | text STR          { BUILD($$, make_strcat_expr($1, $2)); }
    ;

num
    : '(' num ')'       { $$ = $2; }
    | num '+' num       { BUILD($$, new PlusExpression($1, $3)); }
    | value '+' num     { BUILD($$, new PlusExpression($1, $3)); }
    | num '+' value     { BUILD($$, new PlusExpression($1, $3)); }
    | value '+' value   { BUILD($$, new PlusExpression($1, $3)); }
    | num '-' num       { BUILD($$, new MinusExpression($1, $3)); }
    | value '-' num     { BUILD($$, new MinusExpression($1, $3)); }
    | num '-' value     { BUILD($$, new MinusExpression($1, $3)); }
    | value '-' value   { BUILD($$, new MinusExpression($1, $3)); }
    | num '%' num       { BUILD($$, new ModExpression($1, $3)); }
    | value '%' num     { BUILD($$, new ModExpression($1, $3)); }
    | num '%' value     { BUILD($$, new ModExpression($1, $3)); }
    | value '%' value   { BUILD($$, new ModExpression($1, $3)); }
    | num '*' num       { BUILD($$, new MultExpression($1, $3)); }
    | value '*' num     { BUILD($$, new MultExpression($1, $3)); }
    | num '*' value     { BUILD($$, new MultExpression($1, $3)); }
    | value '*' value   { BUILD($$, new MultExpression($1, $3)); }
    | num '/' num       { BUILD($$, new DivExpression($1, $3)); }
    | value '/' num     { BUILD($$, new DivExpression($1, $3)); }
    | num '/' value     { BUILD($$, new DivExpression($1, $3)); }
    | value '/' value   { BUILD($$, new DivExpression($1, $3)); }
    | ACOUSTIC NUM      { BUILD($$, make_acoustic_expr($2)); }
    | LISTSIZE          { $$ = new ListSizeExpression(); }
    | NUM               { $$ = $1; }
    | NUM MINUTE        { BUILD($$, new MultExpression($1, new NumberExpression(60))); }
    | NUM MINUTES       { BUILD($$, new MultExpression($1, new NumberExpression(60))); }
    | NUM HOUR          { BUILD($$, new MultExpression($1, new NumberExpression(3600))); }
    | NUM HOURS         { BUILD($$, new MultExpression($1, new NumberExpression(3600))); }
    | NUM DAY           { BUILD($$, new MultExpression($1, new NumberExpression(86400))); }
    | NUM DAYS          { BUILD($$, new MultExpression($1, new NumberExpression(86400))); }
    | NUM WEEK          { BUILD($$, new MultExpression($1, new NumberExpression(604800))); }
    | NUM WEEKS         { BUILD($$, new MultExpression($1, new NumberExpression(604800))); }
    | ABS '(' num ')'   { BUILD($$, new AbsExpression($3)); }
    | ABS '(' value ')' { BUILD($$, new AbsExpression($3)); }
    | OVERLAP '(' value ',' value ')'   { BUILD($$, new OverlapExpression($3, $5)); }
    | OVERLAP '(' value ',' text ')'    { BUILD($$, new OverlapExpression($3, $5)); }
    | OVERLAP '(' text ',' value ')'    { BUILD($$, new OverlapExpression($3, $5)); }
    | OVERLAP '(' text ',' text ')'     { BUILD($$, new OverlapExpression($3, $5)); }
    | '|' num '|'       { BUILD($$, new AbsExpression($2)); }
    | '|' value '|'     { BUILD($$, new AbsExpression($2)); }
    | STRLEN '(' text ')'   { BUILD($$, new StrlenExpression($3)); }
    | STRLEN '(' value ')'  { BUILD($$, new StrlenExpression($3)); }
    | SEED NUM          { BUILD($$, new SeedExpression($2)); }
    ;

adjectives
    : ADJ               { $$ = $1; }
    | adjectives ADJ    { BUILD($$, new AndExpression($1, $2)); }
    ;

nounpart
    : adjectives        { $$ = $1; }
    | adjectives NOUN   { BUILD($$, new AndExpression($1, $2)); }
    | NOUN              { $$ = $1; }
    ;

phrase
    : nounpart              { $$ = $1; }
    | nounpart NOT BY text  { BUILD($$, new AndExpression($1, new NotExpression(create_by_expression($4)))); }
    | nounpart BY text      { BUILD($$, new AndExpression($1, create_by_expression($3))); }
    ;

%%
